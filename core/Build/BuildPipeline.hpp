#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/Environment.hpp"
#include "core/Build/BuildLayout.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/ImageGenerators.hpp"

namespace korvanta {

class ProjectStore;

// One layered build of an icon in one direction, as `korvanta build` runs it. The stages are
// preview (the pick cut to the tile frame, with its grid), draw (every image of the plan drawn by
// the image model, cached in layers/draws.json so a later call continues where this one stopped),
// fit (the drawn layers keyed, fitted onto the pick and composited, with the dark and mono
// copies), pack (the Icon Composer package, its six appearances and out/hero.png) and sheet (the
// review of the built icon against the pick). run.json follows the call as it goes; build.json is
// written when a call that was to reach pack ends.
class BuildPipeline {
public:
    static constexpr std::array<std::string_view, 5> stageNames{"preview", "draw", "fit", "pack", "sheet"};
    // Seconds kept back from the budget at the end of a call, and the least time an image gets.
    static constexpr double budgetReserve = 30;
    static constexpr double minimumDrawSeconds = 60;
    static constexpr int defaultParallel = 3;
    static constexpr int maxParallel = 8;

    struct Options {
        std::string set;
        std::string slug;
        std::string direction = "main";
        // The plan's bytes when given; otherwise the build folder's plan.json is used.
        std::optional<std::string> plan;
        // Check the plan and stop before anything is written.
        bool check = false;
        // The last stage this call runs.
        std::string until = "sheet";
        // Images drawn again even when cached: "ground", "ground-dark", a layer or "<layer>-dark".
        std::vector<std::string> redraw;
        // Build the package without rendering its appearances.
        bool noRender = false;
        int parallel = defaultParallel;
        // Seconds one image request may take, and the whole call (0: no budget).
        double timeout = 480;
        double budget = 540;
        // A bare folder of icons outside any project. Its build folder is <root>/<slug>, slug
        // being the icon's folder name (set and direction are not used); the pick is
        // src/render.png there and the package out/build.icon. No job marker and no run.json
        // are written; build.json is, coded as in a project.
        std::optional<std::filesystem::path> root;
    };

    struct Services {
        // Makes the image generator; called once, only when some image must really be drawn.
        std::function<std::unique_ptr<ImageGenerator>()> generator;
        // The provider's and model's names, part of the draw cache key ("" for the default model).
        std::string provider;
        std::optional<std::string> model;
        std::optional<std::string> effort;
        // Progress lines, each beginning "NOTE: ", from any thread.
        std::function<void(const std::string&)> note;
        // The appearance renderer (ictool or korvanta-ictool); nothing means no renders.
        std::optional<std::filesystem::path> ictool;
        // Monotonic seconds; the steady clock when not given.
        std::function<double()> clock;
        // Set from outside (a signal) to stop between images and stages.
        const std::atomic<bool>* stop = nullptr;
    };

    // What a call did when it did not fail.
    struct Report {
        enum class Ending { checked, stopped, built };
        Ending ending = Ending::built;
        std::filesystem::path folder;
        std::vector<std::string> warnings;
        std::vector<std::string> stages;
        std::int64_t round = 0;
        std::optional<std::filesystem::path> grid;
        std::optional<std::filesystem::path> package;
        std::optional<std::filesystem::path> hero;
        std::map<std::string, std::filesystem::path> renders;
        std::vector<std::filesystem::path> sheets;
        // The review of the sheet stage, as out/review.json holds it (null when not reviewed).
        nlohmann::json review;
        // The images drawn by this call and the ones taken from the cache.
        std::vector<std::string> drawn;
        std::vector<std::string> cached;
    };

    // A call that cannot start as asked: a bad set, slug, direction, stage, image name or count,
    // or no plan. Nothing was written.
    class Usage : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // The budget ran out between images; running the same call again continues.
    class Paused : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // Stopped from outside (Services::stop).
    class Stopped : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    BuildPipeline(ProjectStore& store, Options options, Services services);
    // A build in a bare folder (Options::root).
    BuildPipeline(Options options, Services services);

    // The services of a real call: the image settings of the environment with the call's
    // overrides (the generator made only when an image must be drawn), the located ictool, the
    // steady clock.
    static Services standardServices(const Environment& environment, const ImageGenerators::Overrides& overrides,
                                     std::optional<std::string> effort,
                                     std::function<void(const std::string&)> note);

    // Runs the call. Throws Usage, PlanFile::Invalid (the plan is not valid), ImageFailure (a
    // limit, an unusable provider or a failed render), Paused, Stopped, StoreError or
    // LayerImage::Failure; run.json then says failed, and build.json too when pack was to be reached.
    Report run();

    // Ends a running call from another thread (a signal's clean-up, the process exits after it):
    // run.json says failed "stopped" (and build.json too when pack was to be reached), the job
    // marker goes, and the call writes no more status. Does nothing before the run started.
    void interrupt();

    // A name a bare folder's icon may have: one plain, visible folder name.
    static bool isIconFolderName(std::string_view name);

    // The stages from preview up to and including `until`; nothing for an unknown stage.
    static std::optional<std::vector<std::string>> stagesUntil(std::string_view until);
    // The message of a paused call.
    static std::string pausedText(std::size_t done, std::size_t total);
    // The refusal of a call whose budget cannot fit one image, naming the least that does.
    static std::string budgetTooSmallText(double budget, double elapsed, double leastImage);

private:
    struct State;
    void validate() const;
    void runStages(State& state, Report& report);
    void preview(State& state, Report& report);
    void pack(State& state, Report& report);
    void sheet(State& state, Report& report);
    void writeRun(State& state, const std::string& stage, bool done, const std::optional<std::string>& failed);
    void writeRecord(State& state, const std::optional<std::string>& failed);
    void checkStop() const;
    double now() const;
    // Where this build lives: the store's direction folder, or the bare folder's icon folder.
    std::filesystem::path existingFolder() const;
    std::filesystem::path pickFile() const;
    BuildLayout layout() const;
    std::optional<BuildRecord> readRecord(const State& state) const;

    ProjectStore* store_;
    Options options_;
    Services services_;
    std::mutex activeLock_;
    State* active_ = nullptr;
    std::atomic<bool> interrupted_{false};
};

} // namespace korvanta
