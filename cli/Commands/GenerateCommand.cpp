#include "cli/Commands/GenerateCommand.hpp"

#include <regex>

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/JobCleanup.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "cli/Base/PromptInput.hpp"
#include "cli/Base/RenderSetup.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Base/NumberText.hpp"
#include "core/Generator/IconRender.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/RenderBudget.hpp"
#include "core/Generator/TransparencyFix.hpp"

namespace korvanta::cli {

namespace fs = std::filesystem;

std::vector<std::string> GenerateCommand::usage() const {
    return {"korvanta generate --set SET --slug SLUG [--title T] (--prompt TEXT | --prompt -) [OPTION]..."};
}

std::string GenerateCommand::description() const {
    return "Renders COUNT new icons from the prompt into the set (SLUG-1 ... SLUG-N when COUNT > 1) and\n"
           "prints each icon's image path. --prompt - reads the prompt from standard input (a quoted\n"
           "here-document). A refinement is a new icon with --parent SET/SLUG and that icon's icon.png\n"
           "as --ref; an in-place edit is --replace with the icon itself as --ref. An image that comes\n"
           "back opaque when a transparent background was asked for is fixed (paid attempts, then a\n"
           "free cut-out). Exit 4 means a usage limit was reached; its text is the last line. Exit 75\n"
           "means the time budget ran out: what was finished is kept and printed, and the last line\n"
           "says what is left.";
}

std::vector<OptionSpec> GenerateCommand::options() const {
    std::vector<OptionSpec> list = {
        {"set", "SET", "the set to write into (set-001, ...)"},
        {"slug", "SLUG", "the icon's slug: a-z, 0-9 and -, at most 64"},
        {"title", "T", "the icon's title (default: from the slug)"},
        {"prompt", "TEXT", "the prompt, or - to read it from standard input"},
        {"parent", "SET/SLUG", "the icon this one refines"},
        {"ref", "REF", "a reference image: SET/SLUG or an image file (at most 5)", true},
        {"count", "N", "how many variants to render (default 1)"},
        {"replace", "", "replace an existing icon in place"},
        {"background", "B", "transparent (default), opaque (a full square, no tile template) or auto"},
        {"no-template", "", "do not add the tile template as a reference"},
        {"fix-attempts", "N", "paid transparency fix attempts (default 3)"},
        {"no-paid-fix", "", "repair an opaque render with the free cut-out only"},
    };
    for (auto& option : RenderSetup::options()) {
        list.push_back(option);
    }
    list.push_back({"json", "", "print one JSON object"});
    list.push_back(ProjectLocator::option());
    return list;
}

namespace {

// A reference: an icon of the project (SET/SLUG, or a path to its icon.png) or an image file.
struct Reference {
    IconRef record;
    fs::path file;
};

Reference resolveReference(const ProjectStore& store, const Invocation& invocation, const std::string& text) {
    static const std::regex iconForm("set-[0-9]{3,}/[a-z0-9][a-z0-9-]*");
    fs::path given = fs::path(text).is_absolute() ? fs::path(text) : invocation.workingDirectory / text;
    if (std::regex_match(text, iconForm) && !ProjectStore::isRegularFile(given)) {
        IconName name = IconName::parse(text);
        return {IconRef::iconRef(name.set, name.slug), store.iconImageURL(name.set, name.slug)};
    }
    fs::path absolute = ProjectStore::standardized(given);
    auto real = CurrentProcess::realPath(absolute);
    auto setsReal = CurrentProcess::realPath(store.setsDir());
    if (real && setsReal && real->filename() == ProjectStore::imageName) {
        fs::path iconFolder = real->parent_path();
        fs::path setFolder = iconFolder.parent_path();
        if (setFolder.parent_path() == *setsReal) {
            std::string set = setFolder.filename().string();
            std::string slug = iconFolder.filename().string();
            try {
                IconName name = IconName::parse(set + "/" + slug);
                return {IconRef::iconRef(name.set, name.slug), absolute};
            } catch (const CommandFailure&) {
            }
        }
    }
    return {IconRef::file(absolute.string()), absolute};
}

std::string seconds(double value) {
    return NumberText::fixed(value, 1) + " s";
}

} // namespace

ExitCode GenerateCommand::run(Invocation& invocation) {
    const Arguments& arguments = invocation.arguments;
    if (!arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments besides its options (unexpected \"" +
                                    arguments.positionals().front() + "\")");
    }
    auto setText = arguments.value("set");
    auto slugText = arguments.value("slug");
    if (!setText || !slugText) {
        throw CommandFailure::usage("--set and --slug are needed");
    }
    IconName target = IconName::parse(*setText + "/" + *slugText);
    IconRender::Arguments render;
    render.set = target.set;
    render.slug = target.slug;
    render.title = arguments.value("title").value_or(IconRender::titleFor(target.slug));
    render.count = arguments.integer("count", 1, 1, 16);
    render.replace = arguments.has("replace");
    render.useTemplate = !arguments.has("no-template");
    render.paidFix = !arguments.has("no-paid-fix");
    if (arguments.has("fix-attempts")) {
        render.fixAttempts = arguments.integer("fix-attempts", TransparencyFix::defaultAttempts, 0, 10);
    }
    if (auto background = arguments.value("background")) {
        auto value = ImageRequest::backgroundFromRaw(*background);
        if (!value) {
            throw CommandFailure::usage("--background must be transparent, opaque or auto, not \"" + *background + "\"");
        }
        render.background = *value;
    }
    if (auto parent = arguments.value("parent")) {
        IconName name = IconName::parse(*parent);
        render.parent = IconParent{name.set, name.slug};
    }
    auto refs = arguments.values("ref");
    if (static_cast<std::int64_t>(refs.size()) > ImageRequest::maxRefs) {
        throw CommandFailure::usage("a render takes at most 5 reference images");
    }
    auto store = ProjectLocator::require(invocation);
    for (const auto& text : refs) {
        Reference reference = resolveReference(*store, invocation, text);
        render.refs.push_back(reference.record);
        render.refFiles.push_back(reference.file);
    }
    render.prompt = PromptInput::read(invocation, "prompt", "A prompt");

    const std::string where = "Could not render " + target.id() + ": ";
    RenderSetup setup(invocation);
    try {
        IconRender::check(*store, render);
    } catch (const ImageFailure& failure) {
        throw CommandFailure::usage(failure.description());
    } catch (const StoreError& error) {
        throw CommandFailure(ExitCode::failed, where + error.message());
    }
    render.model = setup.model();
    render.effort = setup.effort();
    render.timeout = setup.timeout();
    render.budget = setup.budget();
    const std::string budgetText = " (--budget " + RenderBudget::secondsText(setup.budget().seconds()) + ")";
    render.by = setup.by();
    render.hostPID = setup.hostPID();

    IconRender::Outcome outcome;
    try {
        ImageGenerator& generator = setup.generator();
        render.workDir = setup.workDir();
        JobCleanup cleanup(*store);
        outcome = IconRender::run(*store, generator, render,
                                  [&invocation](const std::string& line) { invocation.output.note(line); },
                                  cleanup.tracker());
    } catch (const ImageFailure& failure) {
        if (failure.kind() == ImageFailure::Kind::limit) {
            throw;  // the limit's sentence alone, exit 4
        }
        throw CommandFailure(failure.kind() == ImageFailure::Kind::unavailable ? ExitCode::unavailable
                                                                               : ExitCode::failed,
                             where + failure.description());
    } catch (const StoreError& error) {
        throw CommandFailure(ExitCode::failed, where + error.message());
    } catch (const RenderBudget::Spent& spent) {
        throw CommandFailure(ExitCode::paused, where + spent.what() + budgetText);
    }

    if (outcome.icons.empty()) {
        throw CommandFailure(ExitCode::failed, where + "no image came back");
    }
    nlohmann::json icons = nlohmann::json::array();
    for (const auto& made : outcome.icons) {
        const Icon& icon = made.snapshot.icon;
        if (made.unconformed) {
            invocation.output.warning(made.snapshot.id + ": the tile was not conformed: " + *made.unconformed);
        }
        nlohmann::json attempts = nlohmann::json::array();
        for (const auto& attempt : made.fixAttempts) {
            attempts.push_back(attempt.toJSON());
        }
        icons.push_back({{"id", made.snapshot.id},
                         {"set", made.snapshot.setID},
                         {"slug", icon.slug},
                         {"title", icon.title},
                         {"image", made.snapshot.imageURL.string()},
                         {"alpha", icon.image.alpha},
                         {"conformed", made.conformed},
                         {"generator", icon.generator ? icon.generator->toJSON() : nlohmann::json()},
                         {"fix", made.fix ? nlohmann::json(*made.fix) : nlohmann::json()},
                         {"fixAttempts", attempts}});
        if (!arguments.has("json")) {
            std::string detail = std::to_string(icon.image.width) + "\u00d7" + std::to_string(icon.image.height) +
                                 (icon.image.alpha ? ", transparent" : ", opaque");
            if (icon.generator) {
                detail += "; " + icon.generator->tool + " " + icon.generator->model;
            }
            detail += "; " + seconds(outcome.result.seconds);
            if (made.fix) {
                detail += *made.fix == "still opaque" ? "; still opaque after the fix" : "; fixed by " + *made.fix;
            }
            invocation.output.line(made.snapshot.id + " \"" + icon.title + "\": " + made.snapshot.imageURL.string() +
                                   " (" + detail + ")");
        }
    }
    nlohmann::json failed = nlohmann::json::array();
    const std::string missingReason = outcome.budgetRanOut ? "the time budget ran out before it was drawn"
                                                           : "no image came back for it";
    for (const auto& slug : outcome.missing) {
        failed.push_back({{"slug", slug}, {"reason", missingReason}});
        invocation.output.warning(target.set + "/" + slug + ": " + missingReason);
    }
    if (arguments.has("json")) {
        nlohmann::json reply = {{"icons", icons},
                                {"failed", failed},
                                {"seconds", outcome.result.seconds},
                                {"model", outcome.result.model}};
        if (outcome.result.usage) {
            reply["usage"] = {{"input", outcome.result.usage->input},
                              {"cached", outcome.result.usage->cached},
                              {"output", outcome.result.usage->output}};
        }
        if (outcome.result.cost) {
            reply["cost"] = *outcome.result.cost;
        }
        invocation.output.json(reply);
    } else if (outcome.result.cost) {
        invocation.output.line("Cost: $" + NumberText::fixed(*outcome.result.cost, 4));
    }
    if (outcome.budgetRanOut) {
        // What was done is kept and printed above; the last line says what the budget left undone.
        std::vector<std::string> undone;
        if (!outcome.missing.empty()) {
            std::string names;
            for (const auto& slug : outcome.missing) {
                names += (names.empty() ? "" : ", ") + target.set + "/" + slug;
            }
            undone.push_back(names + (outcome.missing.size() == 1 ? " was" : " were") +
                             " not drawn (render each again with --slug and no --count)");
        }
        for (const auto& made : outcome.icons) {
            if (made.fixCut) {
                undone.push_back(made.snapshot.id + " is kept opaque (run korvanta fix " + made.snapshot.id +
                                 " to go on)");
            }
        }
        std::string text;
        for (const auto& part : undone) {
            text += (text.empty() ? "" : "; ") + part;
        }
        throw CommandFailure(ExitCode::paused, "The time budget ran out" + budgetText + ": " + text);
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
