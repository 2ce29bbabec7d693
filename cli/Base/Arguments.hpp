#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Base/OptionSpec.hpp"

namespace korvanta::cli {

// The words after a command name, split into long options and positional words by the
// command's option table. "-h" stands for "--help", which every command takes; "--" ends the
// options; a lone "-" is a positional word or a value. Throws CommandFailure (usage) with a
// finished message for an unknown option, a missing value or a flag given a value.
class Arguments {
public:
    static Arguments parse(const std::vector<std::string>& words, const std::vector<OptionSpec>& options);

    bool has(const std::string& name) const;
    // The last value given for an option.
    std::optional<std::string> value(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    // A whole decimal option within [minimum, maximum]; the fallback when it is absent.
    std::int64_t integer(const std::string& name, std::int64_t fallback, std::int64_t minimum,
                         std::int64_t maximum) const;
    // A decimal number of seconds, at least `minimum`; the fallback when it is absent.
    double seconds(const std::string& name, double fallback, double minimum) const;

private:
    std::map<std::string, std::vector<std::string>> options_;
    std::vector<std::string> positionals_;
};

} // namespace korvanta::cli
