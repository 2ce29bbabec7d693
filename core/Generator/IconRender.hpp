#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/ImageRequest.hpp"
#include "core/Generator/ImageResult.hpp"
#include "core/Generator/RenderBudget.hpp"
#include "core/Store/FixAttempt.hpp"
#include "core/Store/IconParent.hpp"
#include "core/Store/IconRef.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta {

class ProjectStore;

// A render of new icons (or an in-place refinement) from a prompt, from the request to the
// written icons: a job marker per target icon while it runs, the tile template, the render,
// each image normalised to the render side, an opaque image repaired by the transparency fix,
// the tile conformed, and every icon written with its records. Markers are removed on every way out.
class IconRender {
public:
    struct Arguments {
        std::string set;
        std::string slug;
        std::string title;
        std::string prompt;
        std::optional<IconParent> parent;
        // What the records say of the references, and the files handed to the generator.
        std::vector<IconRef> refs;
        std::vector<std::filesystem::path> refFiles;
        std::int64_t count = 1;
        bool replace = false;
        ImageRequest::Background background = ImageRequest::Background::transparent;
        bool useTemplate = true;
        // Paid fix attempts: TransparencyFix::defaultAttempts when not given.
        std::optional<std::int64_t> fixAttempts;
        bool paidFix = true;
        std::optional<std::string> model;
        std::optional<std::string> effort;
        // Seconds one try of an image request may take.
        double timeout = 480;
        // The wall time of the whole call, started when the call started (none when not given).
        RenderBudget budget;
        // The scratch folder for the render's files.
        std::filesystem::path workDir;
        // What the records name as the maker ("claude-code", "codex") and the host pid of the markers.
        std::string by;
        std::optional<std::int32_t> hostPID;
    };

    struct Made {
        IconSnapshot snapshot;
        bool conformed = false;
        // Why the tile was not conformed, when it was not.
        std::optional<std::string> unconformed;
        std::vector<FixAttempt> fixAttempts;
        // "a transparency edit", "a reroll", "the cut-out", or nothing when no fix was needed;
        // "still opaque" when every attempt failed.
        std::optional<std::string> fix;
        // Still opaque because the time budget cut the paid fixes short.
        bool fixCut = false;
        // The slug asked for, when the icon had to be kept under another (that one was taken meanwhile).
        std::optional<std::string> wanted;
    };

    struct Outcome {
        std::vector<Made> icons;
        // Target slugs the render drew nothing for.
        std::vector<std::string> missing;
        ImageResult result;
        // The time budget ran out before everything asked for was done: images missing, or an
        // icon left opaque. What was done is kept.
        bool budgetRanOut = false;
    };

    // The slugs and titles of a render of `count` images: the base for one, else "<slug>-N" and "<title> N".
    struct Target {
        std::string slug;
        std::string title;
    };
    static std::vector<Target> targets(const std::string& slug, const std::string& title, std::int64_t count);
    // The title of a slug: hyphens as spaces, the first letter capitalised.
    static std::string titleFor(const std::string& slug);
    // "g-" and 12 random hex digits (the marker id of a render), or with another prefix.
    static std::string jobID(std::string_view prefix = "g-");

    // Seconds kept back from the budget for the free cut-out, conforming and storing after the
    // paid transparency fixes of a render.
    static constexpr double finishReserve = 3;

    // Checks what can be checked before anything is spent: ids, the set, the parent, the
    // references (ImageRequest's rules), that no other live run holds a target and, without
    // replace, that no target exists yet. Throws StoreError or ImageFailure::invalidRequest.
    static void check(const ProjectStore& store, const Arguments& arguments);
    // Refuses an icon another live run of the tool works on (its job marker names the icon):
    // StoreError::alreadyExists naming the run. `own` markers are this run's.
    static void requireNoLiveJob(const ProjectStore& store, const std::string& set, const std::string& slug,
                                 const std::vector<std::string>& own = {});

    // Called with the marker ids alive whenever they change (to remove them on a signal).
    using JobsChanged = std::function<void(const std::vector<std::string>& ids)>;
    using Note = std::function<void(const std::string& line)>;

    // Runs the render; throws ImageFailure (a usage limit included), StoreError or
    // RenderBudget::Spent when no icon was written. Icons written before a later failure stay
    // written. The target slugs are claimed under the project lock before anything is drawn, so
    // two runs for one slug never both pay; an image drawn is never thrown away (a slug taken
    // meanwhile keeps it under "<slug>-kept").
    static Outcome run(ProjectStore& store, ImageGenerator& generator, const Arguments& arguments,
                       const Note& onNote, const JobsChanged& onJobs = {});
};

} // namespace korvanta
