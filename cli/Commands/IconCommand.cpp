/*
 * Turns an action word and an icon name into a single store call and prints what that call
 * returned. The checks on the word count, the action and the name all come before the project is
 * looked up, so a mistyped command line ends before any store is opened. The snapshot from the
 * store then feeds each form of output.
 */
#include "cli/Commands/IconCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::cli {

std::string IconCommand::description() const {
    return "Archives or unarchives an icon, marks it a favorite or not (favourite and unfavourite are\n"
           "taken too), or duplicates it. Prints the icon's id; duplicate prints the copy's id and image.\n"
           "There is no delete: icons are deleted in the Korvanta app.";
}

std::vector<OptionSpec> IconCommand::options() const {
    return {{"json", "", "print one JSON object: id, title, image, favorite, archived"}, ProjectLocator::option()};
}

ExitCode IconCommand::run(Invocation& invocation) {
    const auto& words = invocation.arguments.positionals();
    if (words.size() != 2) {
        throw CommandFailure::usage("say what to do and name the icon as SET/SLUG");
    }
    std::string action = words[0];
    // Folds the British spellings into the ones compared below. words[0] keeps what was typed, so
    // the error message quotes it unchanged.
    if (action == "favourite" || action == "unfavourite") {
        action = action == "favourite" ? "favorite" : "unfavorite";
    }
    // Keep this list in step with the dispatch below, whose last branch has no test of its own: a
    // new action admitted only here would reach setFavorite with false.
    if (action != "archive" && action != "unarchive" && action != "favorite" && action != "unfavorite" &&
        action != "duplicate") {
        throw CommandFailure::usage("unknown action \"" + words[0] +
                                    "\": say archive, unarchive, favorite, unfavorite or duplicate (icons are "
                                    "deleted in the Korvanta app)");
    }
    IconName name = IconName::parse(words[1]);
    auto store = ProjectLocator::require(invocation);
    // The comparison passed as the last argument carries the wanted state: "archive" gives
    // setArchived true, "unarchive" gives it false.
    IconSnapshot icon = action == "duplicate" ? store->duplicateIcon(name.set, name.slug, StateCoding::now())
                        : action == "archive" || action == "unarchive"
                            ? store->setArchived(name.set, name.slug, action == "archive")
                            : store->setFavorite(name.set, name.slug, action == "favorite");
    if (invocation.arguments.has("json")) {
        invocation.output.json({{"id", icon.id},
                                {"title", icon.icon.title},
                                {"image", icon.imageURL.string()},
                                {"favorite", icon.icon.favorite},
                                {"archived", icon.icon.archived}});
    } else if (action == "duplicate") {
        invocation.output.line(icon.id + " \"" + icon.icon.title + "\": " + icon.imageURL.string());
    } else {
        invocation.output.line(icon.id);
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
