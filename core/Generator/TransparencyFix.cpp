#include "core/Generator/TransparencyFix.hpp"

#include <chrono>
#include <cmath>

#include "core/Generator/BackgroundCutout.hpp"
#include "core/Generator/ImageFailure.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

FixAttempt TransparencyFix::Attempt::record() const {
    FixAttempt result;
    result.kind = kind;
    result.transparent = isTransparent();
    result.seconds = std::round(seconds * 10) / 10;
    return result;
}

std::int64_t TransparencyFix::Outcome::paidAttempts() const {
    std::int64_t count = 0;
    for (const Attempt& attempt : attempts) {
        count += attempt.kind != FixAttempt::Kind::cutout ? 1 : 0;
    }
    return count;
}

std::vector<FixAttempt> TransparencyFix::Outcome::records() const {
    std::vector<FixAttempt> result;
    for (const Attempt& attempt : attempts) {
        result.push_back(attempt.record());
    }
    return result;
}

ImageRequest TransparencyFix::editRequest(const fs::path& image, const std::optional<ImageRequest>& like) {
    ImageRequest request;
    request.prompt = std::string(prompt);
    request.refs = {image};
    request.count = 1;
    request.model = like ? like->model : std::nullopt;
    request.effort = like ? like->effort : std::nullopt;
    request.timeout = like ? like->timeout : editTimeout;
    request.outputDir = std::nullopt;
    request.background = ImageRequest::Background::transparent;
    return request;
}

TransparencyFix::Outcome TransparencyFix::run(const fs::path& image, const ImageProbe& probe,
                                              const std::optional<ImageRequest>& original, std::int64_t attempts,
                                              const std::optional<fs::path>& cutout, bool paid,
                                              const RenderFunction& render, const AttemptCallback& onAttempt) {
    Outcome outcome;
    outcome.image = image;
    outcome.probe = probe;
    if (probe.isTransparent || attempts < 1) {
        return outcome;
    }
    auto finish = [&](const Attempt& attempt) {
        if (onAttempt) {
            onAttempt(attempt);
        }
        outcome.attempts.push_back(attempt);
    };

    if (paid) {
        fs::path current = image;
        bool rerolledBefore = false;
        for (std::int64_t n = 1; n <= attempts; ++n) {
            const bool edit = n % 2 == 1;
            ImageRequest request;
            if (edit) {
                request = editRequest(current, original);
            } else {
                if (!original) {
                    continue;
                }
                request = *original;
                request.count = 1;
                request.outputDir = std::nullopt;
            }
            const auto start = std::chrono::steady_clock::now();
            Attempt attempt;
            attempt.number = n;
            attempt.kind = edit ? FixAttempt::Kind::transparencyEdit : FixAttempt::Kind::reroll;
            std::optional<Render> rendered;
            try {
                rendered = render(request, n);
                attempt.probe = ImageProbe::read(rendered->image);
                if (!attempt.probe) {
                    attempt.error = "the fix did not return a readable PNG";
                }
            } catch (const ImageFailure& failure) {
                attempt.error = failure.description();
                if (failure.kind() == ImageFailure::Kind::limit) {
                    outcome.limit = failure.limit();
                }
            } catch (const std::exception& error) {
                attempt.error = error.what();
            }
            attempt.seconds = secondsSince(start);
            finish(attempt);
            if (outcome.limit) {
                break;
            }
            if (rendered && attempt.probe) {
                if (attempt.probe->isTransparent) {
                    outcome.image = rendered->image;
                    outcome.probe = *attempt.probe;
                    outcome.fixModel = rendered->model;
                    outcome.rerolled = !edit || rerolledBefore;
                    outcome.fixes = edit ? std::vector<std::string>{std::string(prompt)} : std::vector<std::string>{};
                    outcome.source = edit ? std::optional<fs::path>(current) : std::nullopt;
                    break;
                }
                if (!edit) {
                    current = rendered->image;
                    rerolledBefore = true;
                }
            }
        }
    }

    if (!outcome.isFixed() && cutout) {
        Attempt attempt;
        attempt.number = static_cast<std::int64_t>(outcome.attempts.size()) + 1;
        attempt.kind = FixAttempt::Kind::cutout;
        const auto start = std::chrono::steady_clock::now();
        const auto method = BackgroundCutout::cut(image, *cutout);
        attempt.seconds = secondsSince(start);
        if (method) {
            attempt.probe = ImageProbe::read(*cutout);
            if (!attempt.probe) {
                attempt.error = "the cutout did not write a readable PNG";
            }
        } else {
            attempt.error = "no ground to cut away around a tile";
        }
        finish(attempt);
        if (attempt.probe && attempt.probe->isTransparent) {
            outcome.image = *cutout;
            outcome.probe = *attempt.probe;
            outcome.cutout = true;
            outcome.source = image;
        }
    }
    return outcome;
}

} // namespace korvanta
