/*
 * Drives TransparencyFix::run with a scripted render function, so the order of its attempts can be
 * tested without an image service. Script owns a temporary directory with an opaque input picture,
 * plays one Step per render call and records the requests, attempt numbers and reported attempts.
 * The paid attempts go edit, reroll, edit, stopping at the first transparent result, and a local
 * cut-out may follow them. The tests compare this sequence and what the outcome says about the
 * accepted image: its file, source, model and prompts.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/TransparencyFix.hpp"
#include "core/Image/PNGCodec.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using Kind = FixAttempt::Kind;

// What the scripted render function does on one call.
enum class Step { opaque, clear, broken, limit, fails };

// The render function and the report callback hold a pointer to this object, so a Script has to
// stay in place while run is working. The directory is declared first and is therefore destroyed
// last.
struct Script {
    test::TempDir dir;
    fs::path input;
    ImageProbe inputProbe;
    std::vector<Step> steps;
    std::vector<ImageRequest> requests;
    std::vector<std::int64_t> numbers;
    std::vector<TransparencyFix::Attempt> reported;

    explicit Script(std::vector<Step> steps) : steps(std::move(steps)) {
        // The input: a tile on a white ground, opaque everywhere.
        input = dir / "render.png";
        test::writeFile(input, test::encodePNG(test::makeBitmap(256, 256, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
                                                   // A tile of 160 px with 48 px of white around it
                                                   // gives the cut-out a plain ground to remove.
                                                   return x >= 48 && x < 208 && y >= 48 && y < 208 ? 0x203A8CFFu : 0xFFFFFFFFu;
                                               }),
                                               test::pngOptions(2, 8)));
        // Reading the probe needs the file on disk, so it comes after the write. The result is
        // dereferenced unchecked, which holds as long as the input is a readable PNG.
        inputProbe = *ImageProbe::read(input);
    }

    TransparencyFix::RenderFunction render() {
        return [this](const ImageRequest& request, std::int64_t n) {
            requests.push_back(request);
            numbers.push_back(n);
            // The request was stored just above, so size() - 1 is the index of this call. The
            // attempt number n won't do as an index: without an original request the numbers are 1
            // and 3 but the script has two steps. A call beyond the script makes at() throw.
            const Step step = steps.at(requests.size() - 1);
            // The attempt number is part of the file name and of the model name below, so a test
            // can tell from either which attempt was accepted.
            const fs::path out = dir / ("fix-" + std::to_string(n) + ".png");
            switch (step) {
            case Step::opaque:
                test::writeFile(out, test::encodePNG(test::solidBitmap(64, 64, 0xFFFFFFFFu), test::pngOptions(2, 8)));
                break;
            case Step::clear:
                test::writeFile(out, PNGCodec::encode(test::makeBitmap(64, 64, [](std::int64_t x, std::int64_t y) -> std::uint32_t {
                                    return x >= 8 && x < 56 && y >= 8 && y < 56 ? 0x203A8CFFu : 0u;
                                })));
                break;
            case Step::broken:
                // The call itself succeeds and the file exists, so the fault can be noticed only
                // when the result is read.
                test::writeFile(out, "not a png");
                break;
            case Step::limit:
                // Both this step and the next throw ImageFailure, but a limit ends the paid
                // attempts while an ordinary failure uses up just one of them.
                throw ImageFailure::limitReached(RenderLimit{"openai", std::nullopt, std::nullopt, "out of credit", StateCoding::now()});
            case Step::fails:
                throw ImageFailure::noImage("OpenAI answered 500: down");
            }
            return TransparencyFix::Render{out, "model-" + std::to_string(n)};
        };
    }

    TransparencyFix::Outcome run(std::optional<ImageRequest> original, std::int64_t attempts, bool withCutout, bool paid = true) {
        // An empty path switches the cut-out off; paid set to false switches off the render calls.
        // The two are independent, so each route can be tested alone.
        const std::optional<fs::path> cutout = withCutout ? std::optional<fs::path>(dir / "cutout.png") : std::nullopt;
        return TransparencyFix::run(input, inputProbe, original, attempts, cutout, paid, render(),
                                    [this](const TransparencyFix::Attempt& a) { reported.push_back(a); });
    }
};

// Holds a count of 4 and an output directory on purpose, since both must be gone from the requests
// that the fix sends.
ImageRequest original() {
    ImageRequest r;
    r.prompt = "a lighthouse";
    r.refs = {"/refs/a.png"};
    r.count = 4;
    r.model = "m";
    r.effort = "high";
    r.timeout = 300;
    r.outputDir = "/out";
    r.background = ImageRequest::Background::transparent;
    return r;
}

// Keeps the number beside the kind, because a skipped reroll leaves a gap that the kinds alone
// wouldn't show.
std::vector<std::pair<std::int64_t, Kind>> sequence(const TransparencyFix::Outcome& outcome) {
    std::vector<std::pair<std::int64_t, Kind>> result;
    for (const auto& attempt : outcome.attempts) {
        result.emplace_back(attempt.number, attempt.kind);
    }
    return result;
}

TEST(TransparencyFix, NothingIsTriedForATransparentRenderOrNoAttempts) {
    Script script({});
    // A copy of the probe is marked transparent while the file stays opaque, so it is the probe
    // passed in that decides whether there is work to do.
    ImageProbe clear = script.inputProbe;
    clear.isTransparent = true;
    EXPECT_TRUE(TransparencyFix::run(script.input, clear, original(), 3, script.dir / "c.png", true, script.render(),
                                     [&](const TransparencyFix::Attempt& a) { script.reported.push_back(a); })
                    .attempts.empty());
    // Zero attempts rule out the cut-out too, although a path for it is given and paid attempts
    // are allowed.
    EXPECT_TRUE(script.run(original(), 0, true).attempts.empty());
    EXPECT_TRUE(script.reported.empty());
    EXPECT_TRUE(script.requests.empty());
}

TEST(TransparencyFix, PaidSequences) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool withOriginal;
        std::vector<std::pair<std::int64_t, Kind>> attempts;
        std::optional<std::string> fixModel;
        bool rerolled;
        bool edited;
        // The accepted fix's source: 0 none, 1 the input, 2 the reroll's image.
        int source;
    };
    // In the third case the edit of the input and the reroll both come back opaque, so attempt 3
    // edits fix-2.png, and the outcome counts as both rerolled and edited. When the reroll is
    // broken, attempt 3 goes back to the input, so the accepted image owes nothing to the reroll
    // and rerolled is false.
    const std::vector<Case> cases = {
        {"first edit works", {Step::clear}, true, {{1, Kind::transparencyEdit}}, "model-1", false, true, 1},
        {"the reroll works", {Step::opaque, Step::clear}, true, {{1, Kind::transparencyEdit}, {2, Kind::reroll}}, "model-2",
         true, false, 0},
        {"the edit of the reroll works", {Step::opaque, Step::opaque, Step::clear}, true,
         {{1, Kind::transparencyEdit}, {2, Kind::reroll}, {3, Kind::transparencyEdit}}, "model-3", true, true, 2},
        {"a broken reroll is not edited", {Step::opaque, Step::broken, Step::clear}, true,
         {{1, Kind::transparencyEdit}, {2, Kind::reroll}, {3, Kind::transparencyEdit}}, "model-3", false, true, 1},
        {"no original skips the rerolls", {Step::opaque, Step::clear}, false,
         {{1, Kind::transparencyEdit}, {3, Kind::transparencyEdit}}, "model-3", false, true, 1},
    };
    for (const Case& c : cases) {
        Script script(c.steps);
        const auto outcome = script.run(c.withOriginal ? std::optional<ImageRequest>(original()) : std::nullopt, 3, false);
        EXPECT_EQ(sequence(outcome), c.attempts) << c.name;
        EXPECT_EQ(script.reported.size(), outcome.attempts.size()) << c.name;
        EXPECT_EQ(outcome.fixModel, c.fixModel) << c.name;
        EXPECT_TRUE(outcome.isFixed()) << c.name;
        EXPECT_FALSE(outcome.cutout) << c.name;
        EXPECT_EQ(outcome.rerolled, c.rerolled) << c.name;
        // The prompt is listed once if the accepted image came from an edit, even when an earlier
        // edit had failed. An accepted reroll lists none.
        EXPECT_EQ(outcome.fixes, c.edited ? std::vector<std::string>{std::string(TransparencyFix::prompt)}
                                          : std::vector<std::string>{})
            << c.name;
        // A reroll starts from the original request and not from a picture, so it has no source.
        const std::optional<fs::path> source = c.source == 0   ? std::nullopt
                                               : c.source == 1 ? std::optional<fs::path>(script.input)
                                                               : std::optional<fs::path>(script.dir / "fix-2.png");
        EXPECT_EQ(outcome.source, source) << c.name;
        EXPECT_EQ(outcome.image, script.dir / ("fix-" + std::to_string(c.attempts.back().first) + ".png")) << c.name;
        EXPECT_TRUE(outcome.probe.isTransparent) << c.name;
        // Counts attempts made, not the highest number: without an original the numbers are 1 and
        // 3 but the count is 2.
        EXPECT_EQ(outcome.paidAttempts(), static_cast<std::int64_t>(c.attempts.size())) << c.name;
    }
}

TEST(TransparencyFix, EditAndRerollRequests) {
    // Three opaque results keep the loop going to the end, so all three requests are there to
    // inspect.
    Script script({Step::opaque, Step::opaque, Step::opaque});
    script.run(original(), 3, false);
    ASSERT_EQ(script.requests.size(), 3u);
    const ImageRequest& edit = script.requests[0];
    EXPECT_EQ(edit.prompt, TransparencyFix::prompt);
    // The edit works on the picture to be fixed, so the input replaces the original's references.
    // Model, effort and timeout carry over.
    EXPECT_EQ(edit.refs, std::vector<fs::path>{script.input});
    EXPECT_EQ(edit.count, 1);
    EXPECT_EQ(edit.model, "m");
    EXPECT_EQ(edit.effort, "high");
    EXPECT_EQ(edit.timeout, 300);
    EXPECT_EQ(edit.outputDir, std::nullopt);
    EXPECT_EQ(edit.background, ImageRequest::Background::transparent);
    const ImageRequest& reroll = script.requests[1];
    // The reroll repeats the original prompt and references but asks for one image, not four, and
    // names no output directory.
    EXPECT_EQ(reroll.prompt, "a lighthouse");
    EXPECT_EQ(reroll.refs, std::vector<fs::path>{"/refs/a.png"});
    EXPECT_EQ(reroll.count, 1);
    EXPECT_EQ(reroll.outputDir, std::nullopt);
    EXPECT_EQ(script.requests[2].refs, std::vector<fs::path>{script.dir / "fix-2.png"});
    const ImageRequest bare = TransparencyFix::editRequest("/x.png", std::nullopt);
    // Without an original there is nothing to copy, so the timeout falls back to 540 and the model
    // stays unset.
    EXPECT_EQ(bare.timeout, 540);
    EXPECT_EQ(bare.model, std::nullopt);
    // Pins the length of the prompt, so a change to its text that adds or drops characters is
    // noticed here.
    EXPECT_EQ(TransparencyFix::prompt.size(), 380u);
}

TEST(TransparencyFix, ALimitEndsThePaidAttemptsAndTheCutoutFollows) {
    // One step is enough: a second render call after the limit would run past the end of the
    // script.
    Script script({Step::limit});
    const auto outcome = script.run(original(), 3, true);
    // The cut-out takes the next free number, 2, because attempts 2 and 3 of the paid plan were
    // never started.
    EXPECT_EQ(sequence(outcome), (std::vector<std::pair<std::int64_t, Kind>>{{1, Kind::transparencyEdit}, {2, Kind::cutout}}));
    ASSERT_TRUE(outcome.limit.has_value());
    EXPECT_EQ(outcome.limit->provider, "openai");
    EXPECT_EQ(outcome.attempts[0].error, ImageFailure::limitReached(*outcome.limit).description());
    EXPECT_TRUE(outcome.cutout);
    EXPECT_EQ(outcome.image, script.dir / "cutout.png");
    EXPECT_EQ(outcome.source, script.input);
    // No model made the accepted image, so none is named. The attempt that met the limit still
    // counts as paid below, the cut-out doesn't.
    EXPECT_EQ(outcome.fixModel, std::nullopt);
    EXPECT_TRUE(outcome.attempts[1].isTransparent());
    EXPECT_EQ(outcome.paidAttempts(), 1);
}

TEST(TransparencyFix, OnlyTheCutoutWhenPaidAttemptsAreNotAllowed) {
    Script script({});
    const auto outcome = script.run(original(), 3, true, false);
    EXPECT_EQ(sequence(outcome), (std::vector<std::pair<std::int64_t, Kind>>{{1, Kind::cutout}}));
    EXPECT_TRUE(outcome.cutout);
    EXPECT_EQ(outcome.paidAttempts(), 0);
    EXPECT_TRUE(script.requests.empty());
}

TEST(TransparencyFix, FailuresAreRecordedAndTheInputIsKept) {
    Script script({Step::fails, Step::broken, Step::opaque});
    const auto outcome = script.run(original(), 3, false);
    ASSERT_EQ(outcome.attempts.size(), 3u);
    EXPECT_EQ(outcome.attempts[0].error, "OpenAI answered 500: down");
    EXPECT_EQ(outcome.attempts[1].error, "the fix did not return a readable PNG");
    // The last render is readable but opaque. That is no error, so a missing error text doesn't
    // mean the attempt helped; transparency has to be checked separately.
    EXPECT_EQ(outcome.attempts[2].error, std::nullopt);
    EXPECT_FALSE(outcome.isFixed());
    // With nothing accepted, the outcome falls back to the input and its probe, so a caller still
    // has a valid picture to go on with.
    EXPECT_EQ(outcome.image, script.input);
    EXPECT_EQ(outcome.probe, script.inputProbe);
    const auto records = outcome.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].kind, Kind::reroll);
    EXPECT_FALSE(records[1].transparent);

    // A cut-out that finds no ground is recorded with its reason.
    Script flat({});
    // Replaces the input after its probe was taken. The probe still says opaque, which holds for
    // this flat grey as well, so the cut-out is tried and finds no border between tile and ground.
    test::writeFile(flat.input, test::encodePNG(test::solidBitmap(128, 128, 0x808080FFu), test::pngOptions(2, 8)));
    const auto none = flat.run(std::nullopt, 1, true, false);
    ASSERT_EQ(none.attempts.size(), 1u);
    EXPECT_EQ(none.attempts[0].error, "no ground to cut away around a tile");
    EXPECT_FALSE(fs::exists(flat.dir / "cutout.png"));

    TransparencyFix::Attempt timed;
    timed.kind = Kind::cutout;
    timed.seconds = 12.34;
    EXPECT_EQ(timed.record(), (FixAttempt{Kind::cutout, false, 12.3}));
    timed.seconds = 0.25;
    // Seconds are rounded to one decimal with halves going up: 12.34 becomes 12.3, and 0.25, which
    // a double holds exactly, becomes 0.3 and not 0.2.
    EXPECT_EQ(timed.record().seconds, 0.3);
    EXPECT_EQ(timed.record().toJSON(), nlohmann::json::parse(R"({"kind":"cutout","transparent":false,"seconds":0.3})"));
}

} // namespace
} // namespace korvanta
