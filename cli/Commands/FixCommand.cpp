#include "cli/Commands/FixCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/JobCleanup.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "cli/Base/RenderSetup.hpp"
#include "core/Base/NumberText.hpp"
#include "core/Generator/IconFix.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/RenderBudget.hpp"

namespace korvanta::cli {

std::string FixCommand::description() const {
    return "Repairs the icon's image (its raw render when it has one): transparency edits and rerolls of\n"
           "the request it was drawn from, then the free cut-out. Every attempt is recorded on the icon.\n"
           "--refit conforms a transparent image to the tile and stores it again. Exit 1 when it is\n"
           "still opaque afterwards; exit 75 when the time budget ran out first (the attempts made are\n"
           "recorded; run it again to go on).";
}

std::vector<OptionSpec> FixCommand::options() const {
    std::vector<OptionSpec> list = {
        {"attempts", "N", "paid attempts (default 3)"},
        {"no-paid", "", "use the free cut-out only"},
        {"refit", "", "conform and store the image again even when it is transparent already"},
    };
    for (auto& option : RenderSetup::options()) {
        list.push_back(option);
    }
    list.push_back({"json", "", "print one JSON object"});
    list.push_back(ProjectLocator::option());
    return list;
}

ExitCode FixCommand::run(Invocation& invocation) {
    const Arguments& arguments = invocation.arguments;
    IconName name = IconName::onlyPositional(arguments);
    IconFix::Arguments fix;
    fix.set = name.set;
    fix.slug = name.slug;
    if (arguments.has("attempts")) {
        fix.attempts = arguments.integer("attempts", 3, 0, 10);
    }
    fix.paid = !arguments.has("no-paid");
    fix.refit = arguments.has("refit");
    auto store = ProjectLocator::require(invocation);
    const std::string where = "Could not fix " + name.id() + ": ";
    IconSnapshot snapshot = [&] {
        try {
            return store->readIcon(name.set, name.slug);
        } catch (const StoreError& error) {
            throw CommandFailure(ExitCode::failed, where + error.message());
        }
    }();

    RenderSetup setup(invocation);
    // The drawing model is asked for again only when the same back-end draws the fix.
    fix.timeout = setup.timeout();
    fix.budget = setup.budget();
    fix.hostPID = setup.hostPID();
    const std::string budgetText = " (--budget " + RenderBudget::secondsText(setup.budget().seconds()) + ")";
    IconFix::Outcome outcome{snapshot, false, false, std::nullopt, {}, 0, 0, std::nullopt, std::nullopt, false};
    try {
        ImageGenerator& generator = setup.generator();
        fix.model = setup.model();
        if (!fix.model && snapshot.icon.generator && snapshot.icon.generator->tool == generator.tool()) {
            fix.model = snapshot.icon.generator->model;
        }
        fix.workDir = setup.workDir();
        JobCleanup cleanup(*store);
        outcome = IconFix::run(*store, generator, fix,
                               [&invocation](const std::string& line) { invocation.output.note(line); },
                               cleanup.tracker());
    } catch (const ImageFailure& failure) {
        throw CommandFailure(failure.kind() == ImageFailure::Kind::unavailable ? ExitCode::unavailable
                             : failure.kind() == ImageFailure::Kind::limit     ? ExitCode::limit
                                                                               : ExitCode::failed,
                             failure.kind() == ImageFailure::Kind::limit ? failure.description()
                                                                         : where + failure.description());
    } catch (const StoreError& error) {
        throw CommandFailure(ExitCode::failed, where + error.message());
    } catch (const RenderBudget::Spent& spent) {
        throw CommandFailure(ExitCode::paused, where + spent.what() + budgetText);
    }

    if (outcome.unconformed) {
        invocation.output.warning(name.id() + ": the tile was not conformed: " + *outcome.unconformed);
    }
    if (arguments.has("json")) {
        nlohmann::json attempts = nlohmann::json::array();
        for (const auto& attempt : outcome.attempts) {
            attempts.push_back(attempt.toJSON());
        }
        invocation.output.json({{"id", name.id()},
                                {"image", outcome.snapshot.imageURL.string()},
                                {"fixed", outcome.fixed},
                                {"alreadyTransparent", outcome.alreadyTransparent},
                                {"refitted", outcome.alreadyTransparent && fix.refit},
                                {"fix", outcome.fix ? nlohmann::json(*outcome.fix) : nlohmann::json()},
                                {"fixAttempts", attempts},
                                {"seconds", outcome.seconds}});
    } else if (outcome.alreadyTransparent && !fix.refit) {
        invocation.output.line(name.id() + " is already transparent: " + outcome.snapshot.imageURL.string());
    } else if (outcome.alreadyTransparent) {
        invocation.output.line("Refitted " + name.id() + ": conformed to the tile and stored again: " +
                               outcome.snapshot.imageURL.string());
    } else if (outcome.fixed) {
        std::string how = outcome.fix ? "after " + *outcome.fix : "again";
        auto count = outcome.attempts.size();
        invocation.output.line("Fixed " + name.id() + ": transparent " + how + " (" + std::to_string(count) +
                               (count == 1 ? " attempt, " : " attempts, ") + NumberText::fixed(outcome.seconds, 1) +
                               " s): " + outcome.snapshot.imageURL.string());
    }
    if (!outcome.fixed) {
        if (outcome.limit) {
            invocation.output.note(outcome.limit->message(std::chrono::system_clock::now()));
        }
        std::string attempts = std::to_string(outcome.paidAttempts) + (outcome.paidAttempts == 1 ? " attempt" : " attempts");
        if (outcome.budgetRanOut) {
            throw CommandFailure(ExitCode::paused, name.id() + " is still not transparent after " + attempts +
                                                       " and a cut-out: the time budget ran out" + budgetText +
                                                       "; run the same command again to go on");
        }
        throw CommandFailure(ExitCode::failed,
                             name.id() + " is still not transparent after " + attempts + " and a cut-out");
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
