/*
 * Turns the words of a build command into BuildPipeline options, runs the pipeline once and prints
 * its report as lines or as one JSON object. The icon comes either from a project or from a bare
 * folder given with --root, and that choice decides whether a store is opened. Options are read
 * first, before the project is opened or scratch folders are swept. Signal guards stay in place
 * while the pipeline runs, and its failures are then mapped to the tool's exit statuses.
 */
#include "cli/Commands/BuildCommand.hpp"

#include <iterator>
#include <sstream>

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/Interruption.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "cli/Base/RenderSetup.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Build/BuildPipeline.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Layers/PlanFile.hpp"

namespace korvanta::cli {

namespace fs = std::filesystem;

namespace {

std::string planBytes(Invocation& invocation, const std::string& source) {
    // Standard input is read to its end here, so nothing later in the run can read from it.
    if (source == "-") {
        return std::string(std::istreambuf_iterator<char>(invocation.input), std::istreambuf_iterator<char>());
    }
    fs::path file = source;
    // Relative paths count from the invocation's working folder, which need not be the current
    // folder of the process.
    if (file.is_relative()) {
        file = invocation.workingDirectory / file;
    }
    auto bytes = FileBytes::readRegular(file);
    if (!bytes) {
        // A plan that cannot be read ends as a usage failure, whereas one that is read but wrong
        // ends with the invalid plan status.
        throw CommandFailure::usage("plan file not found: " + file.string());
    }
    return *bytes;
}

std::vector<std::string> names(const std::vector<std::string>& values) {
    std::vector<std::string> list;
    for (const std::string& value : values) {
        std::stringstream stream(value);
        std::string name;
        // Splits each value and joins the results in order: "a,b" and then "c" give a, b, c. Empty
        // pieces are dropped, so "a,,b" gives two names; duplicates stay.
        while (std::getline(stream, name, ',')) {
            if (!name.empty()) {
                list.push_back(name);
            }
        }
    }
    return list;
}

nlohmann::json reportJSON(const BuildPipeline::Report& report) {
    nlohmann::json json = nlohmann::json::object();
    static constexpr const char* endings[] = {"checked", "stopped", "built"};
    // The number of the ending picks the word, so the array must follow the order of the Ending
    // members. A new member needs a word here as well.
    json["ending"] = endings[static_cast<int>(report.ending)];
    json["warnings"] = report.warnings;
    // A mere check has built nothing, so its object holds just the ending and the warnings.
    if (report.ending == BuildPipeline::Report::Ending::checked) {
        return json;
    }
    json["folder"] = report.folder.string();
    json["stages"] = report.stages;
    json["round"] = report.round;
    json["drawn"] = report.drawn;
    json["cached"] = report.cached;
    // The grid, package and hero members are left out when there is no such file, so a reader must
    // test for them.
    if (report.grid) {
        json["grid"] = report.grid->string();
    }
    if (report.package) {
        json["package"] = report.package->string();
    }
    if (report.hero) {
        json["hero"] = report.hero->string();
    }
    // Set before the loop so that a build without renders still gives {} and not a missing member;
    // the sheets get [] in the same way.
    json["renders"] = nlohmann::json::object();
    for (const auto& [rendition, file] : report.renders) {
        json["renders"][rendition] = file.string();
    }
    json["sheets"] = nlohmann::json::array();
    for (const fs::path& sheet : report.sheets) {
        json["sheets"].push_back(sheet.string());
    }
    json["review"] = report.review;
    return json;
}

void printReport(Output& output, const std::string& id, const BuildPipeline::Report& report) {
    // Follows the same split as the JSON: after a check there is one line and no files to name.
    if (report.ending == BuildPipeline::Report::Ending::checked) {
        output.line("The plan for " + id + " is valid" +
                    (report.warnings.empty() ? "." : " (" + std::to_string(report.warnings.size()) + " warnings)."));
        return;
    }
    // A stopped report must hold at least one stage, since back() on an empty list is undefined.
    // The last stage is the one named, so a stop after preview and draw reads "Stopped after draw:
    // ".
    output.line((report.ending == BuildPipeline::Report::Ending::built ? "Built " : "Stopped after " +
                 report.stages.back() + ": ") + id + " (round " + std::to_string(report.round) + ") in " +
                report.folder.string());
    // The grid and the tile are shown only when a single stage is in the report; with more stages,
    // the later results take their place.
    if (report.grid && report.stages.size() == 1) {
        output.line("grid: " + report.grid->string());
        output.line("tile: " + (report.folder / "src" / "tile.png").string());
    }
    if (report.package) {
        output.line("package: " + report.package->string());
    }
    if (report.hero) {
        output.line("hero: " + report.hero->string());
    }
    for (const auto& [rendition, file] : report.renders) {
        output.line(rendition + ": " + file.string());
    }
    // Review is free-form JSON and may hold no object at all, so its type is tested before the
    // member is looked up. Each entry of "lines" has to be a string, or get throws.
    if (report.review.is_object() && report.review.contains("lines")) {
        for (const auto& line : report.review["lines"]) {
            output.line("review: " + line.get<std::string>());
        }
    }
    for (const fs::path& sheet : report.sheets) {
        output.line("sheet: " + sheet.string());
    }
}

} // namespace

std::string BuildCommand::description() const {
    return "Runs the stages preview, draw, fit, pack and sheet of a layered build: the pick cut to its tile\n"
           "(out/grid.png), every image of the plan drawn by the image model, the layers fitted onto the\n"
           "pick, the package with its six appearances and out/hero.png, and the review of the built icon.\n"
           "Drawn images are cached, so each call continues where the last one stopped. --check checks the\n"
           "plan only; --until stops after a stage; --redraw draws the named images again. Exit 75 means\n"
           "the time budget ran out: run the same command again.\n"
           "\n"
           "The plan (--plan, else the build folder's plan.json) is one JSON object; its boxes are\n"
           "[x0, y0, x1, y1] in the 1024-pixel tile frame of out/grid.png:\n"
           "  ground   {\"keep\": TEXT, \"remove\": TEXT}: the background as it stays, and what the\n"
           "           layers carry\n"
           "  dark     how Dark's ground is made: \"dim\", \"invert\", \"generate\", {\"tone\": \"#rrggbb\"}\n"
           "           or {\"keep\": TEXT}\n"
           "  layers   bottom to top, at most 8, each {\"name\": a-z 0-9 -, \"what\": TEXT, \"key\":\n"
           "           \"magenta\" (default), \"black\" or \"clear\" (needs \"box\"), \"box\", \"hero\": true on\n"
           "           exactly one, \"match\", \"grey\", \"soft\", \"without\", \"shadow\", \"only\": \"light\" or\n"
           "           \"dark\", \"dark\": \"invert\", \"pick\", {\"tone\": \"#rrggbb\"} or {\"draw\": TEXT}}\n"
           "  checks   at most 8 sentences, each one thing the pick must keep\n"
           "  consent  the user's own words, when Dark shows other parts than Default\n"
           "--check names every problem of a plan; the Build.md guide that install-skill installs beside\n"
           "the skill explains each member.";
}

std::vector<OptionSpec> BuildCommand::options() const {
    std::vector<OptionSpec> list = {
        {"direction", "D", "the build direction (default main)"},
        {"plan", "FILE", "the layer plan, or - for standard input (default: the stored plan)"},
        {"check", "", "check the plan and stop"},
        {"until", "STAGE", "stop after preview, draw, fit, pack or sheet"},
        {"redraw", "NAMES", "draw these images again (comma-separated)", true},
        {"no-render", "", "make the package without rendering its appearances"},
        {"parallel", "N", "images drawn at once (default 3)"},
        {"root", "DIR", "build ICON of the bare folder DIR (DIR/ICON/src/render.png), outside any project"},
    };
    // Splices in the options shared with the other rendering commands, so --timeout, --budget and
    // the provider options read the same here.
    for (auto& option : RenderSetup::options()) {
        list.push_back(option);
    }
    list.push_back({"json", "", "print one JSON object"});
    list.push_back(ProjectLocator::option());
    return list;
}

ExitCode BuildCommand::run(Invocation& invocation) {
    const Arguments& arguments = invocation.arguments;
    BuildPipeline::Options options;
    std::string id;
    // With --root the single word is a plain folder name; otherwise it is parsed as an icon name
    // that can carry its set. Both ways fill in the slug and the id used in messages.
    if (auto root = arguments.value("root")) {
        // A bare folder of icons: the one word is an icon's folder name in it.
        if (arguments.positionals().size() != 1) {
            throw CommandFailure::usage("build --root DIR takes one ICON, the name of an icon's folder in DIR");
        }
        // Refused rather than ignored, so that nobody believes a direction was built.
        if (arguments.has("direction")) {
            throw CommandFailure::usage("--direction does not go with --root: a bare folder has no directions");
        }
        fs::path folder = *root;
        if (folder.is_relative()) {
            folder = invocation.workingDirectory / folder;
        }
        std::error_code error;
        // The empty text needs its own test: joined to the working folder it would name that
        // folder itself and pass as a directory.
        if (root->empty() || !fs::is_directory(folder, error)) {
            throw CommandFailure::usage("--root needs a folder, not \"" + *root + "\"");
        }
        options.root = fs::weakly_canonical(folder, error);
        // If the path cannot be resolved, the joined path is used as it is, since it has just been
        // found to be a folder.
        if (error) {
            options.root = folder;
        }
        options.slug = arguments.positionals().front();
        id = options.slug;
    } else {
        const IconName icon = IconName::onlyPositional(arguments);
        options.set = icon.set;
        options.slug = icon.slug;
        options.direction = arguments.value("direction").value_or("main");
        id = icon.id();
    }
    options.check = arguments.has("check");
    // Without --until the stage is sheet, the last one, so the whole build runs.
    options.until = arguments.value("until").value_or("sheet");
    options.redraw = names(arguments.values("redraw"));
    options.noRender = arguments.has("no-render");
    // The bounds 1 to maxParallel are enforced while parsing, before the narrowing to int.
    options.parallel = static_cast<int>(arguments.integer("parallel", BuildPipeline::defaultParallel, 1,
                                                         BuildPipeline::maxParallel));
    // Build uses the limits and static helpers of RenderSetup without making one, so it reads
    // these two values itself with the same defaults and lower bounds.
    options.timeout = arguments.seconds("timeout", RenderSetup::defaultTimeout, 1);
    options.budget = arguments.seconds("budget", RenderSetup::defaultBudget, 0);
    // Without --plan the option stays unset, which is different from an empty plan, and the
    // pipeline turns to the stored one.
    if (auto source = arguments.value("plan")) {
        options.plan = planBytes(invocation, *source);
    }
    // Checked before the project is opened, so a wrong provider is reported even outside a
    // project.
    const ImageGenerators::Overrides overrides = RenderSetup::overrides(arguments);

    // A project only for a build in it; a bare folder needs none.
    std::unique_ptr<ProjectStore> store;
    // For a bare folder the store stays null, and that null picks the pipeline's constructor
    // further down.
    if (!options.root) {
        store = ProjectLocator::require(invocation);
    }
    Output& output = invocation.output;
    // Lives until run returns, so a signal at any point of the build still clears the scratch
    // folders.
    Interruption::Guard scratch;
    RenderSetup::sweepScratch(invocation, scratch);
    // Lines from the services go to standard error, which keeps standard output clear for the
    // report or the JSON object.
    BuildPipeline::Services services = BuildPipeline::standardServices(
        invocation.environment, overrides, arguments.value("effort"),
        [&output](const std::string& line) { output.errorLine(line); });
    // The optional lets one variable be built by either constructor, in place. The store is
    // declared earlier and so is destroyed after the pipeline that was given it.
    std::optional<BuildPipeline> built;
    if (store) {
        built.emplace(*store, options, services);
    } else {
        built.emplace(options, services);
    }
    // The signal handler below refers to this pipeline. Its guard is declared later and so goes
    // first, which means the handler is gone before the pipeline is destroyed; keep that order.
    BuildPipeline& pipeline = *built;
    // On a signal the run status says "stopped" and the marker goes before the tool exits.
    Interruption::Guard guard = Interruption::onSignal([&pipeline] { pipeline.interrupt(); });

    BuildPipeline::Report report;
    try {
        report = pipeline.run();
    } catch (const BuildPipeline::Usage& usage) {
        // The next handlers give each pipeline failure its own status: 2 for usage, 3 for an
        // invalid plan, 75 for a pause.
        throw CommandFailure::usage(usage.what());
    } catch (const PlanFile::Invalid& invalid) {
        throw CommandFailure(ExitCode::invalidPlan, invalid.description());
    } catch (const BuildPipeline::Paused& paused) {
        throw CommandFailure(ExitCode::paused, "Paused the build of " + id + ": " + paused.what());
    } catch (const ImageFailure& failure) {
        // A limit is passed on untouched, so CommandTable prints its own description and answers
        // 4. Other image failures get the id of the icon in front, and all but unavailable end as
        // a plain failure, an invalid request included.
        if (failure.kind() == ImageFailure::Kind::limit) {
            throw;
        }
        throw CommandFailure(failure.kind() == ImageFailure::Kind::unavailable ? ExitCode::unavailable
                                                                               : ExitCode::failed,
                             "Could not build " + id + ": " + failure.description());
    } catch (const StoreError& error) {
        throw CommandFailure::failed("Could not build " + id + ": " + error.message());
    } catch (const CommandFailure&) {
        // A CommandFailure already has its message and status, so it goes on without the "Could
        // not build" prefix.
        throw;
    } catch (const std::exception& error) {
        throw CommandFailure::failed("Could not build " + id + ": " + error.what());
    }
    // Reached only when the pipeline returned a report; after a failure, standard output gets no
    // report and no partial JSON.
    if (arguments.has("json")) {
        output.json(reportJSON(report));
    } else {
        printReport(output, id, report);
    }
    return ExitCode::done;
}

}  // namespace korvanta::cli
