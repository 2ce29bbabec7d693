#include "core/Generator/IconFix.hpp"

#include <chrono>
#include <cmath>
#include <unistd.h>

#include "core/Base/FileBytes.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Generator/IconRender.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/LiveJobs.hpp"
#include "core/Generator/RenderNormalizer.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/ImageProbe.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The request that drew the icon, as far as its record tells: prompt, references as files, one image.
ImageRequest rebuiltRequest(const ProjectStore& store, const Icon& icon, const std::optional<std::string>& model) {
    ImageRequest request;
    request.prompt = icon.prompt;
    request.count = 1;
    request.model = model;
    request.background = ImageRequest::Background::transparent;
    for (const auto& ref : icon.refs) {
        std::optional<fs::path> file;
        if (ref.path) {
            file = fs::path(*ref.path);
        } else if (ref.set && ref.icon) {
            try {
                ProjectStore::validateSetID(*ref.set);
                Slug::validate(*ref.icon, "icon");
                file = store.iconImageURL(*ref.set, *ref.icon);
            } catch (const StoreError&) {
            }
        }
        if (file && ProjectStore::isRegularFile(*file) &&
            static_cast<std::int64_t>(request.refs.size()) < ImageRequest::maxRefs) {
            request.refs.push_back(*file);
        }
    }
    return request;
}

} // namespace

TransparencyFix::Render IconFix::drawOne(ImageGenerator& generator, const ImageRequest& request, double timeout,
                                         const RenderBudget::Deadline& deadline, const fs::path& outputDir,
                                         const fs::path& file) {
    if (deadline && RenderBudget::left(deadline) <= 0) {
        throw RenderBudget::Spent("no time was left in the time budget for this attempt");
    }
    ImageRequest one = request;
    one.count = 1;
    one.timeout = timeout;
    one.deadline = deadline;
    one.outputDir = outputDir;
    ImageResult result = generator.run(one);
    if (result.images.empty()) {
        throw ImageFailure::noImage("the fix returned no image");
    }
    auto bytes = FileBytes::read(result.images.front());
    if (!bytes) {
        throw ImageFailure::noImage("Cannot read " + result.images.front().string());
    }
    RenderNormalizer::write(*bytes, file, TileShape::renderSide);
    return TransparencyFix::Render{file, result.model};
}

std::string IconFix::attemptNote(const TransparencyFix::Attempt& attempt) {
    return "fix attempt " + std::to_string(attempt.number) + " (" + std::string(FixAttempt::text(attempt.kind)) + ") " +
           (attempt.isTransparent() ? "made it transparent"
            : attempt.error         ? "failed: " + *attempt.error
                                    : "left it opaque");
}

std::string IconFix::fixName(const TransparencyFix::Outcome& outcome) {
    if (outcome.cutout) {
        return "the cut-out";
    }
    if (outcome.fixModel) {
        return outcome.rerolled ? "a reroll" : "a transparency edit";
    }
    return "still opaque";
}

IconFix::Outcome IconFix::run(ProjectStore& store, ImageGenerator& generator, const Arguments& arguments,
                              const Note& onNote, const JobsChanged& onJobs) {
    const auto start = Clock::now();
    IconSnapshot snapshot = store.readIcon(arguments.set, arguments.slug);
    const auto stamp = snapshot.stamp;
    Outcome outcome{snapshot, false, false, std::nullopt, {}, 0, 0, std::nullopt, std::nullopt, false};

    JobMarker marker = JobMarker::make(IconRender::jobID("f-"), static_cast<std::int32_t>(::getpid()), arguments.set,
                                       arguments.slug, snapshot.icon.title, JobMarker::Mode::fix, StateCoding::now(),
                                       arguments.hostPID);
    LiveJobs live(store, onJobs);
    // Claimed under the project lock, as a render claims its slugs: two fixes never both pay.
    store.exclusive([&] {
        IconRender::requireNoLiveJob(store, arguments.set, arguments.slug);
        live.add(marker);
    });

    fs::path source = ProjectStore::isRegularFile(store.iconRawImageURL(arguments.set, arguments.slug))
                          ? store.iconRawImageURL(arguments.set, arguments.slug)
                          : snapshot.imageURL;
    fs::create_directories(arguments.workDir);
    // The fix works on a copy: the stored images change only through the store.
    fs::path working = arguments.workDir / "source.png";
    fs::copy_file(source, working, fs::copy_options::overwrite_existing);
    auto probe = ImageProbe::read(working);
    if (!probe) {
        throw StoreError::io("Cannot read " + source.string() + " as a PNG");
    }

    fs::path image = working;
    if (probe->isTransparent) {
        outcome.alreadyTransparent = true;
        if (!arguments.refit) {
            if (!snapshot.icon.image.alpha) {
                outcome.snapshot = store.setAlpha(arguments.set, arguments.slug, true);
            }
            outcome.fixed = true;
            outcome.seconds = secondsSince(start);
            return outcome;
        }
        // A refit conforms the transparent image and stores it again.
        outcome.fixed = true;
    } else {
        const RenderBudget& budget = arguments.budget;
        const std::int64_t asked = arguments.attempts.value_or(TransparencyFix::defaultAttempts);
        std::int64_t attempts = asked;
        if (budget.limited()) {
            // An attempt is reckoned at a whole try, or at a minute when tries may take longer
            // (the icon's render time is not known here).
            constexpr double reckoned = 60;
            const double left = std::max(0.0, budget.remaining() - IconRender::finishReserve);
            const double each = std::min(arguments.timeout, reckoned);
            attempts = std::min(attempts, static_cast<std::int64_t>(std::floor(left / each)));
        }
        const bool paidAllowed = arguments.paid && generator.drawsTransparency(arguments.model);
        const bool paid = paidAllowed && attempts > 0;
        bool cut = paidAllowed && attempts < asked;
        const RenderBudget::Deadline deadline = budget.deadline(IconRender::finishReserve);
        auto renderOne = [&](const ImageRequest& fixRequest, std::int64_t attempt) {
            const std::string name = "fix-" + std::to_string(attempt);
            try {
                return drawOne(generator, fixRequest, arguments.timeout, deadline, arguments.workDir / name,
                               arguments.workDir / (name + ".png"));
            } catch (const RenderBudget::Spent&) {
                cut = true;
                throw;
            }
        };
        // A reroll asks as the render did: with the tile template and its note when there is room.
        ImageRequest original = rebuiltRequest(store, snapshot.icon, arguments.model);
        original.timeout = arguments.timeout;
        original.deadline = deadline;
        if (static_cast<std::int64_t>(original.refs.size()) < ImageRequest::maxRefs) {
            const fs::path templateFile = arguments.workDir / "template.png";
            TileShape::writeTemplate(templateFile, TileShape::renderSide);
            if (auto withTemplate = TileShape::withTemplate(original, templateFile)) {
                original = *withTemplate;
            }
        }
        auto fixed = TransparencyFix::run(working, *probe, original, paid ? attempts : asked,
                                          arguments.workDir / "cutout.png", paid, renderOne,
                                          [&](const TransparencyFix::Attempt& attempt) {
                                              if (onNote) {
                                                  onNote("NOTE: " + attemptNote(attempt));
                                              }
                                          });
        outcome.attempts = fixed.records();
        outcome.paidAttempts = fixed.paidAttempts();
        outcome.limit = fixed.limit;
        outcome.fixed = fixed.isFixed();
        if (fixed.isFixed()) {
            outcome.fix = fixName(fixed);
            image = fixed.image;
        } else if (cut) {
            outcome.budgetRanOut = true;
        }
    }

    auto recordAttempts = [&] {
        if (!outcome.attempts.empty()) {
            outcome.snapshot = store.addFixAttempts(arguments.set, arguments.slug, outcome.attempts);
        }
    };
    if (outcome.fixed) {
        fs::path icon = arguments.workDir / "icon.png";
        fs::path stored = icon;
        try {
            TileShape::conform(image, icon);
        } catch (const TileShape::Unfit& unfit) {
            outcome.unconformed = unfit.description();
            fs::copy_file(image, icon, fs::copy_options::overwrite_existing);
        }
        fs::path raw = arguments.workDir / "raw.png";
        fs::copy_file(image, raw, fs::copy_options::overwrite_existing);
        auto finalProbe = ImageProbe::read(stored);
        ImageInfo info = finalProbe ? finalProbe->imageInfo() : ImageInfo{};
        try {
            outcome.snapshot = store.replaceImage(arguments.set, arguments.slug, stored, raw, info, stamp);
        } catch (...) {
            // The attempts were made and paid for: they are kept even when the image is not swapped.
            try {
                recordAttempts();
            } catch (...) {
            }
            throw;
        }
    }
    recordAttempts();
    outcome.seconds = secondsSince(start);
    return outcome;
}

} // namespace korvanta
