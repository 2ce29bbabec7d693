/*
 * Sorts a command's words in one left-to-right pass into positional words and a map from option
 * name to the values given, then answers queries from that map. A flag is stored as an empty
 * string, so its presence is simply that its key exists. The number getters build on value(): an
 * absent option gives the caller's fallback, while malformed or out-of-range text becomes a usage
 * failure.
 */
#include "cli/Base/Arguments.hpp"

#include <charconv>
#include <cmath>

#include "cli/Base/CommandFailure.hpp"

namespace korvanta::cli {

namespace {

// The result points into the caller's table, so it holds only while that vector is alive and
// unchanged. Null means the name is not listed.
const OptionSpec* find(const std::vector<OptionSpec>& options, const std::string& name) {
    for (const auto& option : options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

Arguments Arguments::parse(const std::vector<std::string>& words, const std::vector<OptionSpec>& options) {
    Arguments arguments;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Once "--" has been seen, even "-x" is positional. Before it, a negative number such as
        // "-5" is not: it falls through to the unknown option failure.
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            arguments.positionals_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "-h") {
            arguments.options_["help"].push_back({});
            continue;
        }
        if (word.rfind("--", 0) != 0) {
            throw CommandFailure::usage("unknown option " + word);
        }
        std::string name = word.substr(2);
        std::optional<std::string> attached;
        // Only the first "=" splits: "--name=a=b" gives the value "a=b", and "--name=" gives an
        // empty value, which still counts as one. The value is copied before resize cuts it off.
        if (auto equals = name.find('='); equals != std::string::npos) {
            attached = name.substr(equals + 1);
            name.resize(equals);
        }
        // Handled before the lookup, so no option table has to list help.
        if (name == "help") {
            if (attached) {
                throw CommandFailure::usage("option --help takes no value");
            }
            arguments.options_["help"].push_back({});
            continue;
        }
        const OptionSpec* option = find(options, name);
        if (option == nullptr) {
            throw CommandFailure::usage("unknown option --" + name);
        }
        // This creates the entry if it is new. Each path below adds a value or throws, so a
        // returned object has no option with an empty list.
        auto& slot = arguments.options_[name];
        // Flags may be repeated freely; a value option may be only when its spec says so.
        if (!slot.empty() && !option->repeatable && option->takesValue()) {
            throw CommandFailure::usage("option --" + name + " given twice");
        }
        if (!option->takesValue()) {
            if (attached) {
                throw CommandFailure::usage("option --" + name + " takes no value");
            }
            slot.push_back({});
            continue;
        }
        if (attached) {
            slot.push_back(*attached);
        } else if (i + 1 < words.size()) {
            // The next word is taken as it stands, even with a leading dash: "--name -5" gives
            // "-5", and a "--" here is a value too. Advancing i keeps the loop from reading it
            // again.
            slot.push_back(words[++i]);
        } else {
            throw CommandFailure::usage("option --" + name + " needs a value (" + option->valueName + ")");
        }
    }
    return arguments;
}

bool Arguments::has(const std::string& name) const {
    return options_.count(name) != 0;
}

// A flag that was given yields an empty string, not nullopt.
std::optional<std::string> Arguments::value(const std::string& name) const {
    auto found = options_.find(name);
    if (found == options_.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second.back();
}

std::vector<std::string> Arguments::values(const std::string& name) const {
    auto found = options_.find(name);
    return found == options_.end() ? std::vector<std::string>{} : found->second;
}

std::int64_t Arguments::integer(const std::string& name, std::int64_t fallback, std::int64_t minimum,
                                std::int64_t maximum) const {
    auto text = value(name);
    if (!text) {
        // The fallback is returned unchecked, so it may lie outside the range.
        return fallback;
    }
    std::int64_t number = 0;
    const char* end = text->data() + text->size();
    auto [at, error] = std::from_chars(text->data(), end, number);
    // from_chars stops at the first character it cannot use, so "12x" leaves at short of end.
    // Leading blanks, a "+" and overflow are refused here too.
    if (text->empty() || error != std::errc() || at != end) {
        throw CommandFailure::usage("--" + name + " must be a whole number, not \"" + *text + "\"");
    }
    if (number < minimum) {
        throw CommandFailure::usage("--" + name + " must be at least " + std::to_string(minimum));
    }
    if (number > maximum) {
        throw CommandFailure::usage("--" + name + " must be at most " + std::to_string(maximum));
    }
    return number;
}

double Arguments::seconds(const std::string& name, double fallback, double minimum) const {
    auto text = value(name);
    if (!text) {
        return fallback;
    }
    double number = 0;
    const char* end = text->data() + text->size();
    // The fixed format refuses exponents: "1e3" stops at the "e". It still accepts "inf" and
    // "nan", hence the isfinite test.
    auto [at, error] = std::from_chars(text->data(), end, number, std::chars_format::fixed);
    if (text->empty() || error != std::errc() || at != end || !std::isfinite(number)) {
        throw CommandFailure::usage("--" + name + " must be a number of seconds, not \"" + *text + "\"");
    }
    if (number < minimum) {
        throw CommandFailure::usage("--" + name + " must be at least " + std::to_string(static_cast<long long>(minimum)));
    }
    return number;
}

} // namespace korvanta::cli
