#pragma once

#include <string>
#include <string_view>

#include "cli/Base/Arguments.hpp"

namespace korvanta::cli {

// An icon named on the command line as "SET/SLUG", checked before any path is formed from it.
struct IconName {
    std::string set;
    std::string slug;

    std::string id() const { return set + "/" + slug; }

    // Throws CommandFailure (usage) naming what is wrong: the form, the set id or the slug.
    static IconName parse(std::string_view text);
    // The command's one positional word, parsed; throws CommandFailure (usage) "takes one
    // SET/SLUG" when there is not exactly one.
    static IconName onlyPositional(const Arguments& arguments);
    // Throws CommandFailure (usage) for an invalid set id.
    static std::string parseSet(std::string_view text);
};

} // namespace korvanta::cli
