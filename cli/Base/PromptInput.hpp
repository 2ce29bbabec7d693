#pragma once

#include <string>

#include "cli/Base/Invocation.hpp"

namespace korvanta::cli {

// A long text given as an option value, or "-" for standard input (read only then, whole).
class PromptInput {
public:
    // The text of the option, trimmed; throws CommandFailure (usage) when it is absent or blank.
    static std::string read(Invocation& invocation, const std::string& option, const std::string& what);
};

} // namespace korvanta::cli
