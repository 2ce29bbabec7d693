#pragma once

#include "core/Base/OutsideText.hpp"

namespace korvanta::agent {

// The one plain-text rule of the core, under the name the agent library's callers use.
using OutsideText = korvanta::OutsideText;

} // namespace korvanta::agent
