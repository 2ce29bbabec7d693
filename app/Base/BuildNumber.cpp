#include "app/Base/BuildNumber.hpp"

// Written by app/Base/BuildNumber.cmake before every build, changed only when the number is.
#include "korvanta_build_number.h"

namespace korvanta::app {

std::string BuildNumber::text() { return KORVANTA_BUILD_NUMBER; }

} // namespace korvanta::app
