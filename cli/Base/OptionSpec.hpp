#pragma once

#include <string>

namespace korvanta::cli {

// One long option a command takes: "--name" alone, or "--name VALUE" / "--name=VALUE".
struct OptionSpec {
    std::string name;      // without the leading "--"
    std::string valueName; // empty for a flag
    std::string help;
    bool repeatable = false;

    bool takesValue() const { return !valueName.empty(); }
};

} // namespace korvanta::cli
