#include "app/Look/TextRole.hpp"

namespace korvanta::app {

const TextRole TextRole::body{13, QFont::Normal, -0.15};
const TextRole TextRole::bodyMedium{13, QFont::Medium, -0.2};
const TextRole TextRole::heading{13, QFont::DemiBold, -0.2};
const TextRole TextRole::title{13.5, QFont::DemiBold, -0.3};
const TextRole TextRole::label{13.5, QFont::Medium, -0.2};
const TextRole TextRole::caption{12.5, QFont::Normal, -0.25};
const TextRole TextRole::small{12, QFont::Normal, -0.1};
const TextRole TextRole::section{12, QFont::Medium, -0.1};
const TextRole TextRole::count{12, QFont::Medium, 0};
const TextRole TextRole::badge{12, QFont::DemiBold, 0};
const TextRole TextRole::button{12, QFont::Medium, -0.2};
const TextRole TextRole::micro{11, QFont::Medium, 0};

} // namespace korvanta::app
