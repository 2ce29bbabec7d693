/*
 * Builds an icon in stages, from preview through draw, fit and pack to sheet, ending at the one
 * asked for. run checks the options and the plan, takes the folder's lock and announces the run;
 * runStages does the work, passing results on in a State and collecting what the caller sees in a
 * Report. writeRun and writeRecord put status and products on disk. interrupt can come in while a
 * stage is at work: it reaches the live State through active_ under activeLock_, and run clears
 * that pointer before the State is destroyed.
 */
#include "core/Build/BuildPipeline.hpp"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <mutex>

#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UUID.hpp"
#include "core/Build/AtomicFolder.hpp"
#include "core/Build/BuildLock.hpp"
#include "core/Build/BuildLayout.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildReview.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Build/FileDigest.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Build/IconPackage.hpp"
#include "core/Build/LayerAssembly.hpp"
#include "core/Build/LayerDraws.hpp"
#include "core/Generator/IconRender.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Layers/LayerImage.hpp"
#include "core/Layers/PlanFile.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Skill/KorvantaVersion.hpp"
#include "core/Store/BuildDirection.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta {

namespace fs = std::filesystem;

// What one run carries from stage to stage. It lives in run's stack frame and is passed by
// reference; the mutex makes it uncopyable. Its lock member holds the build folder until the State
// is destroyed.
struct BuildPipeline::State {
    fs::path folder;
    std::vector<std::string> stages;
    std::vector<std::string> completed;
    std::optional<LayerPlan> plan;
    std::int64_t round = 0;
    std::optional<BuildLock> lock;
    std::optional<JobMarker> marker;
    std::optional<std::int32_t> host;
    Date started{};
    std::string pick;
    std::string engine;
    std::optional<LayerAssembly::Result> assembly;
    // Makes calls of writeRun take turns, so that a "stopped" status waits for a write under way
    // and then stays the last one.
    std::mutex runLock;
    // The last stage given to writeRun; pauses, failures and stops are reported under it.
    std::string stage = "preview";
    // Seconds on the pipeline's clock, not a time of day; empty when there is no budget.
    std::optional<double> deadline;
    std::string label;

    // Tells whether the stage was asked for, not whether it has run; completed holds the finished
    // ones.
    bool reaches(std::string_view name) const {
        return std::find(stages.begin(), stages.end(), name) != stages.end();
    }
};

namespace {

// Handlers are tried in order, so the types with a message text of their own must stay ahead of
// std::exception.
std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const StoreError& failure) {
        return failure.message();
    } catch (const ImageFailure& failure) {
        return failure.description();
    } catch (const PlanFile::Invalid& invalid) {
        return invalid.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown failure";
    }
}

// A sheet the report names once, however many stages drew it.
void addSheet(BuildPipeline::Report& report, const fs::path& sheet) {
    if (std::find(report.sheets.begin(), report.sheets.end(), sheet) == report.sheets.end()) {
        report.sheets.push_back(sheet);
    }
}

// Removes packages left in out/ by an earlier name of the icon.
void removeOtherPackages(const fs::path& out, const fs::path& keep) {
    std::error_code error;
    for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        // Hidden entries and a bare ".icon" are left alone. Failures are ignored: an old package
        // that stays behind does not fail the build.
        if (path != keep && name.size() > 5 && name.ends_with(".icon") && !name.starts_with(".")) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
}

} // namespace

BuildPipeline::BuildPipeline(ProjectStore& store, Options options, Services services)
    : store_(&store), options_(std::move(options)), services_(std::move(services)) {
    // With a store all paths come from it, so a root given as well is dropped.
    options_.root.reset();
    if (!services_.clock) {
        services_.clock = [] {
            // Seconds on a steady clock, so that a change of the system time cannot move the
            // deadline.
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
}

// The null store_ is what the other methods test to recognise a bare-folder build.
BuildPipeline::BuildPipeline(Options options, Services services)
    : store_(nullptr), options_(std::move(options)), services_(std::move(services)) {
    if (!services_.clock) {
        services_.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
}

BuildPipeline::Services BuildPipeline::standardServices(const Environment& environment,
                                                        const ImageGenerators::Overrides& overrides,
                                                        std::optional<std::string> effort,
                                                        std::function<void(const std::string&)> note) {
    const ImageSettings settings = ImageGenerators::resolve(ImageSettings::load(environment), overrides);
    Services services;
    services.provider = rawValue(settings.provider);
    // A model given as an override wins over the one the settings hold for the provider.
    services.model = overrides.model ? overrides.model : settings.model(settings.provider);
    services.effort = std::move(effort);
    services.note = note;
    services.ictool = ICTool::locate(environment);
    // Captured by value, since the generator is made later, when this function's arguments may be
    // gone.
    services.generator = [settings, environment, note]() -> std::unique_ptr<ImageGenerator> {
        return ImageGenerators::make(settings, environment, note);
    };
    return services;
}

// The stages up to and including the given one: "fit" gives preview, draw and fit. An unknown name
// gives nothing, which validate uses as its test of the name.
std::optional<std::vector<std::string>> BuildPipeline::stagesUntil(std::string_view until) {
    std::vector<std::string> stages;
    for (std::string_view name : stageNames) {
        stages.emplace_back(name);
        if (name == until) {
            return stages;
        }
    }
    return std::nullopt;
}

std::string BuildPipeline::pausedText(std::size_t done, std::size_t total) {
    return "paused after " + std::to_string(done) + " of " + std::to_string(total) +
           " images; run the build again to go on";
}

std::string BuildPipeline::budgetTooSmallText(double budget, double elapsed, double leastImage) {
    // What this call spent before drawing, twice over and ten seconds more: a later call of the
    // same build may be slower to get there.
    const double needed = 2 * std::max(0.0, elapsed) + 10 + budgetReserve + leastImage;
    // Rounded up to a multiple of ten: 143.2 s gives ceil(14.32) = 15 and so 150, while 140 stays
    // 140.
    const auto least = static_cast<std::int64_t>(std::ceil(needed / 10) * 10);
    return "--budget " + std::to_string(static_cast<std::int64_t>(std::ceil(budget))) +
           " leaves no time to draw one image (each gets at least " +
           std::to_string(static_cast<std::int64_t>(leastImage)) + " s, and " +
           std::to_string(static_cast<std::int64_t>(budgetReserve)) + " s are kept for the stages after drawing): give --budget " +
           std::to_string(least) + " or more, or --budget 0 for none";
}

double BuildPipeline::now() const { return services_.clock(); }

// Accepts a single path component only. Refusing a leading dot also rules out "." and "..", so the
// name cannot lead out of the root folder.
bool BuildPipeline::isIconFolderName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

BuildLayout BuildPipeline::layout() const {
    if (!store_) {
        // Relies on validate having checked that root is set.
        return BuildLayout::rootLayout(*options_.root);
    }
    // Reads the icon's title from the store on each call to name the package. A bare-folder build
    // skips this and keeps the name "build".
    return BuildLayout::store(*store_, options_.direction)
        .named(store_->readIcon(options_.set, options_.slug).icon.title);
}

// Where an earlier call may have left its plan. run asks before it moves a legacy build or creates
// the folder, so this must work without either having happened.
fs::path BuildPipeline::existingFolder() const {
    return store_ ? store_->existingBuildFolder(options_.set, options_.slug, options_.direction)
                  : layout().folder(options_.slug);
}

fs::path BuildPipeline::pickFile() const {
    return store_ ? store_->iconRecordURL(options_.set, options_.slug).parent_path() / ProjectStore::imageName
                  : layout().pick(options_.slug);
}

std::optional<BuildRecord> BuildPipeline::readRecord(const State& state) const {
    if (store_) {
        return store_->readBuildRecord(options_.set, options_.slug, options_.direction);
    }
    if (auto bytes = FileBytes::readRegular(state.folder / BuildRecord::fileName)) {
        return BuildRecord::decoded(*bytes);
    }
    return std::nullopt;
}

// Called between stages, so a stop takes effect when the current stage ends. Drawing gets the same
// flag in its settings.
void BuildPipeline::checkStop() const {
    if (services_.stop && services_.stop->load()) {
        throw Stopped("stopped");
    }
}

// Refuses bad options with Usage before run touches the build folder. Later code leans on it: run
// dereferences the result of stagesUntil, and layout dereferences root, without checks of their
// own.
void BuildPipeline::validate() const {
    if (!store_) {
        if (!options_.root || options_.root->empty()) {
            throw Usage("A bare-folder build needs its folder");
        }
        if (!isIconFolderName(options_.slug)) {
            throw Usage("\"" + options_.slug + "\" is not the name of an icon's folder");
        }
        if (options_.direction != BuildDirection::main) {
            throw Usage("A bare-folder build has no directions");
        }
    } else {
        try {
            ProjectStore::validateSetID(options_.set);
            Slug::validate(options_.slug, "icon");
        } catch (const StoreError& error) {
            // Turned into Usage so that the caller can tell a wrong argument from a failed build.
            throw Usage(error.message());
        }
    }
    if (!BuildDirection::isValid(options_.direction)) {
        throw Usage("Invalid direction " + options_.direction);
    }
    if (!stagesUntil(options_.until)) {
        throw Usage("Unknown stage " + options_.until + ": one of preview, draw, fit, pack, sheet");
    }
    if (options_.parallel < 1 || options_.parallel > maxParallel) {
        throw Usage("--parallel takes 1 to " + std::to_string(maxParallel) + " images at once");
    }
    // A budget of 0 means no limit; the time-out has no such value.
    if (options_.timeout <= 0 || options_.budget < 0) {
        throw Usage("The time-out must be above 0 and the budget 0 or more");
    }
    for (const std::string& name : options_.redraw) {
        // A dark image is asked for by its layer's name plus "-dark", so "leaf-dark" is checked as
        // "leaf". A bare "-dark" has just five characters and is checked whole. This tests the
        // form alone; runStages compares the names with the plan's images.
        const bool dark = name.size() > 5 && name.ends_with("-dark");
        if (!PlanFile::validName(dark ? name.substr(0, name.size() - 5) : name)) {
            throw Usage("Cannot redraw \"" + name + "\": not the name of an image of the plan");
        }
    }
}

// Notes the stage and writes run.json when there is a store. A failed text decides the state over
// done.
void BuildPipeline::writeRun(State& state, const std::string& stage, bool done,
                             const std::optional<std::string>& failed) {
    std::lock_guard guard(state.runLock);
    // Once interrupted, only the "stopped" status gets through. Otherwise an image or stage still
    // finishing would set the run back to running.
    if (interrupted_ && failed != std::optional<std::string>("stopped")) {
        return;
    }
    state.stage = stage;
    if (!store_) {
        return; // a bare folder keeps no run status
    }
    const BuildRun::State runState = failed ? BuildRun::State::failed
                                            : (done ? BuildRun::State::done : BuildRun::State::running);
    BuildRun run(runState, stage, state.stages, failed, static_cast<std::int32_t>(::getpid()), state.host, state.round,
                 state.started, StateCoding::now());
    store_->writeBuildRun(run, options_.set, options_.slug, options_.direction);
}

// Writes the build record. A success names its products by paths relative to the build folder; a
// failure names none of its own and carries over those of the earlier record.
void BuildPipeline::writeRecord(State& state, const std::optional<std::string>& failed) {
    const std::string package = "out/" + layout().package + ".icon";
    std::optional<BuildRecord::Made> made;
    if (!failed && state.assembly) {
        BuildRecord::Made products;
        products.host = state.host;
        products.round = state.round;
        products.package = package;
        products.hero = "out/hero.png";
        for (std::string_view rendition : ICTool::renditions) {
            const std::string relative = "out/renders/" + std::string(rendition) + ".png";
            // A render that is not on disk is left out, so the record does not point at a missing
            // file.
            if (fs::is_regular_file(state.folder / relative)) {
                products.renders[std::string(rendition)] = relative;
            }
        }
        const std::string assets = package + "/" + IconPackage::assetsName + "/";
        products.ground = BuildLayer("ground", assets + IconPackage::ground, assets + IconPackage::groundDark,
                                     assets + "ground-mono.png");
        // These names must match the files IconPackage writes. A layer "leaf" gives leaf.png,
        // leaf-dark.png if it has a dark image, and leaf-mono.png if it has a hero image.
        for (const IconPackage::Layer& layer : state.assembly->packageLayers) {
            std::optional<std::string> only;
            if (layer.only) {
                only = std::string(LayerPlan::rawValue(*layer.only));
            }
            products.layers.emplace_back(layer.name, assets + layer.name + ".png",
                                         layer.dark ? std::optional(assets + layer.name + "-dark.png") : std::nullopt,
                                         layer.hero ? std::optional(assets + layer.name + "-mono.png") : std::nullopt,
                                         only);
        }
        made = products;
    }
    BuildRecord record(state.pick, std::string(KorvantaVersion::currentText), state.engine, state.completed, failed,
                       StateCoding::now(), made);
    if (failed) {
        if (auto earlier = readRecord(state)) {
            // The products of the last good build stay listed after a failed one.
            record.keepMade(*earlier);
        }
        // A success stores the host with its products; a failed run made none, so the host goes
        // here.
        record.host = state.host;
    }
    if (store_) {
        store_->writeBuildRecord(record, options_.set, options_.slug, options_.direction);
    } else {
        AtomicFile::write(record.encoded(), state.folder / BuildRecord::fileName);
    }
}

void BuildPipeline::interrupt() {
    // Held to the end: run has to take this lock to clear active_, so it cannot return and destroy
    // the State while it is in use here.
    std::lock_guard guard(activeLock_);
    // Set even when no run is active, so that a run starting later writes no "running" status.
    interrupted_ = true;
    if (!active_) {
        return;
    }
    State& state = *active_;
    try {
        writeRun(state, state.stage, false, std::string("stopped"));
        if (state.reaches("pack")) {
            writeRecord(state, std::string("stopped"));
        }
    } catch (...) {
    }
    // In a try of its own, so that a failed status write does not keep the job marker from being
    // removed. The marker is set for store builds only, which is why store_ needs no test.
    try {
        if (state.marker) {
            store_->removeJob(state.marker->id);
        }
    } catch (...) {
    }
}

// Runs the whole build. Refusals up to the busy lock throw without a status or record; once the
// stages start, each way out also writes the run status and removes the job marker.
BuildPipeline::Report BuildPipeline::run() {
    validate();
    if (store_) {
        store_->requireIcon(options_.set, options_.slug);
    } else if (!fs::is_regular_file(pickFile())) {
        throw StoreError::notFound("No picture at " + pickFile().string() +
                                   ": a build in a bare folder starts from its icon's src/render.png");
    }
    State state;
    // validate has refused unknown stage names, so there is a value to take.
    state.stages = *stagesUntil(options_.until);
    state.label = store_ ? options_.set + "/" + options_.slug + " " + options_.direction : options_.slug;
    Report report;

    // The plan: given, or the one stored by an earlier call. Only the preview runs without one.
    std::optional<std::string> bytes = options_.plan;
    if (!bytes) {
        // A plan given with this call wins over the stored one.
        bytes = FileBytes::readRegular(existingFolder() / "plan.json");
    }
    if (!bytes && (state.stages.size() > 1 || options_.check)) {
        throw Usage(store_ ? "No plan for the " + options_.direction + " build of " + options_.set + "/" +
                                 options_.slug + ": pass one with --plan"
                           : "No plan for the build of " + options_.slug + ": pass one with --plan");
    }
    if (bytes) {
        // A stored plan goes through the same check as a given one.
        PlanFile::Checked checked = PlanFile::check(*bytes);
        state.plan = checked.plan;
        report.warnings = checked.warnings;
        for (const std::string& warning : checked.warnings) {
            if (services_.note) {
                services_.note("warning: " + warning);
            }
        }
    }
    // A check ends here, before the folder is created, locked or written to.
    if (options_.check) {
        report.ending = Report::Ending::checked;
        return report;
    }

    // Upkeep, the build folder and its lock.
    if (store_ && options_.direction == BuildDirection::main &&
        store_->moveLegacyBuild(options_.set, options_.slug) == ProjectStore::LegacyBuildMove::moved &&
        services_.note) {
        services_.note("NOTE: build " + state.label + ": moved the earlier build folder to builds/main");
    }
    // Asked for after the legacy move, which may just have put the earlier build at this place.
    state.folder = store_ ? store_->buildFolder(options_.set, options_.slug, options_.direction)
                          : layout().folder(options_.slug);
    report.folder = state.folder;
    std::error_code error;
    // The lock file lives in this folder, so the folder must exist first. One that is already
    // there is no error.
    fs::create_directories(state.folder, error);
    if (error) {
        throw StoreError::io("Cannot create " + state.folder.string() + ": " + ErrorText::of(error));
    }
    // Everything written to the folder by this run comes after the lock, so a second build that
    // finds it busy leaves the running one's plan and status alone.
    state.lock.emplace(state.folder, BuildLock::Open::creating);
    if (state.lock->busy()) {
        throw StoreError::invalidArgument(store_ ? BuildLock::runningMessage(options_.direction, options_.set,
                                                                             options_.slug)
                                                 : "The build of " + options_.slug + " is running");
    }
    if (bytes && options_.plan) {
        // Stored only when it came with this call; otherwise the bytes were read from this very
        // file.
        PlanFile::store(*bytes, state.folder);
    }
    state.round = BuildRun::roundIn(state.folder);
    report.round = state.round;
    report.stages = state.stages;

    // The run starts: a job marker, then run.json.
    const auto host = ProcessTree::host();
    if (host) {
        state.host = host->pid;
    }
    state.started = StateCoding::now();
    if (options_.budget > 0) {
        // The budget counts from here, so the checks and the upkeep above are not charged to it.
        state.deadline = now() + options_.budget;
    }
    if (store_) {
        const std::string title = store_->readIcon(options_.set, options_.slug).icon.title;
        state.marker = JobMarker::make(IconRender::jobID("b-"), static_cast<std::int32_t>(::getpid()), options_.set,
                                       options_.slug, title, JobMarker::Mode::build, state.started, state.host);
        store_->writeJob(*state.marker);
    }
    {
        std::lock_guard guard(activeLock_);
        // Published once the lock, marker and start time are in place, so that interrupt finds a
        // complete State.
        active_ = &state;
    }
    // Clears active_ on return and on throw alike. It must be declared after state: locals are
    // destroyed in reverse order, so the pointer is gone before the State is.
    struct Inactive {
        BuildPipeline& pipeline;
        ~Inactive() {
            std::lock_guard guard(pipeline.activeLock_);
            pipeline.active_ = nullptr;
        }
    } inactive{*this};
    // Swallows errors, so that a marker that cannot be removed neither fails a finished build nor
    // replaces the failure being rethrown.
    auto finish = [&] {
        try {
            if (state.marker) {
                store_->removeJob(state.marker->id);
            }
        } catch (...) {
        }
    };
    try {
        writeRun(state, "preview", false, std::nullopt);
        runStages(state, report);
    } catch (const Paused& paused) {
        try {
            // A pause goes into run.json as a failure with its own text. No build record is
            // written, since a later call is to go on from here.
            writeRun(state, state.stage, false, std::string(paused.what()));
        } catch (...) {
        }
        finish();
        throw;
    } catch (const Usage& usage) {
        // Refused as asked, not failed: no build record.
        try {
            writeRun(state, state.stage, false, std::string(usage.what()));
        } catch (...) {
        }
        finish();
        throw;
    } catch (...) {
        // The status writes below have a try of their own, so a second failure there does not hide
        // this one: the closing throw passes on the original.
        const std::exception_ptr failure = std::current_exception();
        const std::string message = messageOf(failure);
        try {
            writeRun(state, state.stage, false, message);
            // A run that was to end before pack makes no package, so the record of an earlier
            // build stays as it is.
            if (state.reaches("pack")) {
                writeRecord(state, message);
            }
        } catch (...) {
        }
        finish();
        throw;
    }
    if (state.reaches("pack")) {
        // Written before the final status, so that whoever sees "done" in run.json finds the new
        // record.
        writeRecord(state, std::nullopt);
    }
    writeRun(state, state.stages.back(), true, std::nullopt);
    finish();
    // "stopped" here means ended early as asked: until "fit" runs three of the five stages. A run
    // through the last stage counts as built.
    report.ending = state.stages.size() < stageNames.size() ? Report::Ending::stopped : Report::Ending::built;
    return report;
}

// Runs the stages in order. Each joins completed after its work is done, so the record of a failed
// run lists what it really finished. Between two stages it first returns if no more was asked for,
// then looks at the stop flag.
void BuildPipeline::runStages(State& state, Report& report) {
    preview(state, report);
    state.completed.push_back("preview");
    if (!state.reaches("draw")) {
        return;
    }
    checkStop();

    // Draw.
    writeRun(state, "draw", false, std::nullopt);
    LayerDraws::Settings settings;
    settings.generator = services_.generator;
    settings.provider = services_.provider;
    settings.model = services_.model;
    settings.effort = services_.effort;
    settings.redraw = {options_.redraw.begin(), options_.redraw.end()};
    settings.parallel = options_.parallel;
    settings.timeout = options_.timeout;
    settings.deadline = state.deadline;
    settings.reserve = budgetReserve;
    settings.minimumSeconds = minimumDrawSeconds;
    settings.clock = services_.clock;
    settings.note = services_.note;
    settings.stop = services_.stop;
    // Writes the unchanged stage again after an image, which gives run.json a new time and shows a
    // watcher that drawing goes on.
    settings.onImage = [&] { writeRun(state, "draw", false, std::nullopt); };
    // run refuses a call that goes past preview without a plan, so the plan is set here.
    const auto items = LayerDraws::items(*state.plan, state.folder);
    for (const std::string& name : options_.redraw) {
        // Checked before any drawing, so that a misspelt name costs no image.
        if (std::none_of(items.begin(), items.end(), [&](const LayerDraws::Item& item) { return item.name == name; })) {
            throw Usage("Cannot redraw \"" + name + "\": the plan draws no image of that name");
        }
    }
    LayerDraws::Outcome drawn = LayerDraws::draw(state.folder, items, settings, state.label);
    report.drawn = drawn.drawn;
    report.cached = drawn.cached;
    state.engine = drawn.engine;
    if (!drawn.left.empty()) {
        // Images can be left over because of a stop as well as for lack of time. Asking for the
        // stop first keeps it from being reported as a pause.
        checkStop();
        // Only images made by this call count as progress; ones taken from the cache do not.
        if (drawn.drawn.empty() && state.deadline) {
            // Not one image fitted in what was left of the budget: the same call again would
            // pause again, so it is refused with the least budget that fits one.
            const double elapsed = options_.budget - (*state.deadline - now());
            // With a budget of 300 s and 260 s left to the deadline, 40 s have elapsed. A time-out
            // below the usual minimum lowers what one image needs.
            throw Usage(budgetTooSmallText(options_.budget, elapsed, std::min(minimumDrawSeconds, options_.timeout)));
        }
        // With 7 images in all and 3 left, the text says 4 of 7.
        throw Paused(pausedText(drawn.total - drawn.left.size(), drawn.total));
    }
    state.completed.push_back("draw");
    if (!state.reaches("fit")) {
        return;
    }
    checkStop();

    // Fit.
    writeRun(state, "fit", false, std::nullopt);
    // Kept in the State because pack, sheet and the build record all read it.
    state.assembly = LayerAssembly::assemble(*state.plan, state.folder);
    for (const std::string& warning : state.assembly->warnings) {
        report.warnings.push_back(warning);
    }
    for (const fs::path& sheet : state.assembly->sheets) {
        addSheet(report, sheet);
    }
    for (const std::string& name : state.assembly->uncast) {
        if (services_.note) {
            services_.note("NOTE: build " + state.label + ": took the ground's colour cast off " + name);
        }
    }
    state.completed.push_back("fit");
    if (!state.reaches("pack")) {
        return;
    }
    checkStop();

    writeRun(state, "pack", false, std::nullopt);
    pack(state, report);
    state.completed.push_back("pack");
    // The application watches run.json, not the outputs: a rewrite makes it read the new package.
    writeRun(state, "pack", false, std::nullopt);
    if (!state.reaches("sheet")) {
        return;
    }
    checkStop();

    writeRun(state, "sheet", false, std::nullopt);
    sheet(state, report);
    state.completed.push_back("sheet");
}

// Prepares what drawing starts from: the cut tile and the reference image in src/, and a grid over
// the tile in out/. The picture's hash goes into the State for the build record.
void BuildPipeline::preview(State& state, Report& report) {
    const fs::path pick = pickFile();
    state.pick = sha256Hex(pick);
    const LayerImage image = LayerImage::read(pick);
    const LayerImage::TileCut cut = LayerImage::tile(image);
    const fs::path src = state.folder / "src";
    const fs::path out = state.folder / "out";
    std::error_code error;
    fs::create_directories(src, error);
    fs::create_directories(out, error);
    // The pick is copied only when it changed, so the references' hashes stay put between calls.
    const auto previous = FileBytes::readRegular(src / "pick.sha256");
    // A missing reference or tile also brings the files back, even when the hash still matches.
    if (!previous || *previous != state.pick || !fs::is_regular_file(src / "reference.png") ||
        !fs::is_regular_file(src / "tile.png")) {
        image.write(src / "pick.png");
        cut.tile.write(src / "tile.png");
        cut.reference.write(src / "reference.png");
        // Written last: if one of the images above fails, the hash on disk does not match and the
        // next call writes them all again.
        AtomicFile::write(state.pick, src / "pick.sha256");
    }
    const fs::path grid = out / "grid.png";
    // Made on each call, even when the files in src/ are kept, so the tile cut above is always
    // needed.
    cut.tile.gridOverlay(64, 256, std::nullopt).write(grid);
    report.grid = grid;
}

// Writes the package, then its renders, then the hero picture. Needs the assembly that fit left in
// the State.
void BuildPipeline::pack(State& state, Report& report) {
    const fs::path out = state.folder / "out";
    const fs::path package = out / (layout().package + ".icon");
    IconPackage::write(package, state.assembly->packageLayers, state.assembly->assets, "ground-mono.png");
    // Done after the new package is written, so a failed write does not cost the earlier one.
    removeOtherPackages(out, package);
    report.package = package;

    const fs::path renders = out / "renders";
    bool rendered = false;
    if (services_.ictool && !options_.noRender) {
        // Inside out/, so that the swap is a rename on one volume. The UUID keeps it apart from
        // other staged folders, and the ".tmp" ending keeps it from being taken for an aside
        // folder.
        const fs::path staged = out / (".renders." + UUID::make() + ".tmp");
        try {
            ICTool::render(package, staged, *services_.ictool);
            // Reached only when rendering succeeded, so the earlier renders stay in place after a
            // failed one.
            AtomicFolder::replace(renders, staged);
        } catch (...) {
            std::error_code ignored;
            // Clears a half-made set; an error here is ignored so that the first failure is the
            // one passed on.
            fs::remove_all(staged, ignored);
            throw;
        }
        rendered = true;
        for (std::string_view rendition : ICTool::renditions) {
            report.renders[std::string(rendition)] = renders / (std::string(rendition) + ".png");
        }
    } else if (services_.note) {
        services_.note(std::string("NOTE: build ") + state.label + ": " +
                       (options_.noRender ? "no renders asked for" : "no ictool: the package has no renders") +
                       "; the hero is the composite");
    }
    const fs::path hero = out / "hero.png";
    if (rendered) {
        int readError = 0;
        // The hero is a byte-for-byte copy of the Default render, read from the folder just
        // published.
        auto bytes = FileBytes::read(renders / "Default.png", &readError);
        if (!bytes) {
            throw StoreError::io("Cannot read " + (renders / "Default.png").string() +
                                 StoreError::errnoSuffix(readError));
        }
        AtomicFile::write(*bytes, hero);
    } else {
        // Without renders the composite from fit stands in, cut to the tile's shape.
        state.assembly->composite.maskedToTile().write(hero);
    }
    report.hero = hero;
}

void BuildPipeline::sheet(State& state, Report& report) {
    // A failure here ends as a warning in the report, and the stage still counts as completed.
    try {
        BuildReview::Result review = BuildReview::review(*state.plan, state.folder, state.assembly->tile,
                                                         state.assembly->composite, state.assembly->layers);
        report.review = review.json;
        for (const fs::path& sheet : review.sheets) {
            addSheet(report, sheet);
        }
    } catch (const std::exception& failure) {
        // The build is good without its review.
        report.warnings.push_back(std::string("the review failed: ") + failure.what());
        if (services_.note) {
            services_.note(std::string("warning: the review failed: ") + failure.what());
        }
    }
}

} // namespace korvanta
