/*
 * Turns a command-line word into a checked set id and slug. The naming rules stay with
 * ProjectStore and Slug; their StoreError is rethrown as a usage failure with the same message, so
 * the tool exits with the usage status.
 */
#include "cli/Base/IconName.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta::cli {

std::string IconName::parseSet(std::string_view text) {
    try {
        ProjectStore::validateSetID(text);
    } catch (const StoreError& error) {
        throw CommandFailure::usage(error.message());
    }
    return std::string(text);
}

IconName IconName::parse(std::string_view text) {
    // The first slash splits, so "a/b/c" leaves "b/c" for the slug check. The set is checked first
    // and is the one reported when both are wrong.
    auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        throw CommandFailure::usage("name the icon as SET/SLUG, not \"" + std::string(text) + "\"");
    }
    IconName name{parseSet(text.substr(0, slash)), std::string(text.substr(slash + 1))};
    try {
        Slug::validate(name.slug, "icon");
    } catch (const StoreError& error) {
        throw CommandFailure::usage(error.message());
    }
    return name;
}

IconName IconName::onlyPositional(const Arguments& arguments) {
    if (arguments.positionals().size() != 1) {
        throw CommandFailure::usage("takes one SET/SLUG");
    }
    return parse(arguments.positionals().front());
}

} // namespace korvanta::cli
