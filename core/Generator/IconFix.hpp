#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/RenderBudget.hpp"
#include "core/Generator/TransparencyFix.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta {

class ProjectStore;

// Gives a stored icon whose background came out opaque a transparent one: a "fix" job marker
// while it runs, the transparency fix over its raw render (else its image), the tile conformed,
// the image swapped in unless the icon changed meanwhile, and every attempt recorded on the icon.
class IconFix {
public:
    struct Arguments {
        std::string set;
        std::string slug;
        // Paid attempts: TransparencyFix::defaultAttempts when not given.
        std::optional<std::int64_t> attempts;
        bool paid = true;
        // Conform and store the image again even when it is transparent already.
        bool refit = false;
        // The model of the rebuilt request when the generator is the one that drew the icon.
        std::optional<std::string> model;
        // Seconds one try of an image request may take, and the wall time of the whole call.
        double timeout = 480;
        RenderBudget budget;
        std::filesystem::path workDir;
        std::optional<std::int32_t> hostPID;
    };

    struct Outcome {
        IconSnapshot snapshot;
        // Transparent already before anything was tried.
        bool alreadyTransparent = false;
        bool fixed = false;
        // "a transparency edit", "a reroll", "the cut-out", or nothing.
        std::optional<std::string> fix;
        std::vector<FixAttempt> attempts;
        std::int64_t paidAttempts = 0;
        double seconds = 0;
        std::optional<RenderLimit> limit;
        std::optional<std::string> unconformed;
        // Still opaque because the time budget cut the paid attempts short.
        bool budgetRanOut = false;
    };

    using Note = std::function<void(const std::string& line)>;
    using JobsChanged = std::function<void(const std::vector<std::string>& ids)>;

    // Throws StoreError (the icon missing, another live run working on it, the icon changed while
    // it was fitted, …); the attempts made are recorded on the icon before a failure to swap the
    // image is reported. With refit, a transparent image is conformed and stored again.
    static Outcome run(ProjectStore& store, ImageGenerator& generator, const Arguments& arguments,
                       const Note& onNote, const JobsChanged& onJobs = {});

    // One paid image of a fix (here and in a render of new icons): `request` drawn once with
    // `timeout` for each try, ending by `deadline`, into `outputDir` and normalised to the render
    // side as `file`. Throws ImageFailure::noImage when nothing readable came back, and
    // RenderBudget::Spent when the deadline cut it off.
    static TransparencyFix::Render drawOne(ImageGenerator& generator, const ImageRequest& request, double timeout,
                                           const RenderBudget::Deadline& deadline,
                                           const std::filesystem::path& outputDir, const std::filesystem::path& file);
    // "fix attempt N (kind) made it transparent", "… failed: {error}" or "… left it opaque".
    static std::string attemptNote(const TransparencyFix::Attempt& attempt);
    // "the cut-out", "a reroll" or "a transparency edit" for a fixed outcome, else "still opaque".
    static std::string fixName(const TransparencyFix::Outcome& outcome);
};

} // namespace korvanta
