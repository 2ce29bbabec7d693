/*
 * Runs BuildPipeline from end to end on a throwaway project, with a test service standing in for
 * the image API. Workspace holds the store, the service and the collected notes, and its build
 * method runs one pipeline and returns the Report; a refusal, pause or failure comes out as an
 * exception, which failureOf turns into text. The tests then compare the report with what was left
 * on disk: the layers, the package, run.json, build.json and the job markers. Several tests build
 * more than once in the same Workspace, because reuse of drawn images, rounds and kept products
 * show only from the second call on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include <unistd.h>

#include "LayerImageService.hpp"
#include "LockHolder.hpp"
#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Build/BuildPipeline.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Build/IconPackage.hpp"
#include "core/Build/LayerDraws.hpp"
#include "core/Generator/Base64.hpp"
#include "core/Generator/HTTPImageGen.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Layers/LayerImage.hpp"
#include "core/Layers/PlanFile.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

const std::string set = "set-001";
const std::string slug = "sun";

const char* fullPlan = test::LayerImageService::plan();

// One project with one icon, alone in its own temporary folder. The order of the members matters:
// store is initialised from dir, so dir must be declared before it, and is destroyed after it.
struct Workspace {
    test::TempDir dir;
    ProjectStore store{dir.path() / "project"};
    test::LayerImageService service;
    std::mutex lock;
    std::vector<std::string> notes;
    Environment environment;

    // The project folder has to exist before create is called. The environment points the state
    // and temporary folders into dir, so that a generator reading them from there stays out of the
    // user's own. The icon added last is the one that options names.
    Workspace() {
        fs::create_directories(dir.path() / "project");
        store.create();
        environment = {{"KORVANTA_STATE_DIR", (dir / "state").string()}, {"TMPDIR", dir.path().string()}};
        test::writeFile(dir / "pick.png", test::LayerImageService::pickPNG());
        ProjectStore::AddIconArguments icon;
        icon.set = set;
        icon.slug = slug;
        icon.title = "Sun";
        icon.prompt = "a sun over a blue plate";
        icon.image = dir / "pick.png";
        icon.imageInfo = ImageInfo{1254, 1254, true};
        icon.created = StateCoding::now();
        store.addIcon(icon);
    }

    std::vector<std::string> requests() const { return service.requests(); }

    // Builds the services for one call. The lambdas hold this, so a pipeline made with them must
    // not outlive the Workspace. Without a renderer ictool stays unset, and the build ends without
    // the six rendered appearances.
    BuildPipeline::Services services(bool withRenderer = true) {
        BuildPipeline::Services services;
        // A factory rather than a generator: the pipeline gets a new one whenever it calls this.
        // The provider is custom with the test service's address as its base, so the requests
        // arrive where the tests can count them.
        services.generator = [this]() -> std::unique_ptr<ImageGenerator> {
            auto generator = std::make_unique<HTTPImageGen>(
                ImageProvider::custom, service.baseURL(), ImageAPIDialect::openai, "sk-test", "m1", std::nullopt,
                environment, HTTPSession::shared(), [](const std::string&) {}, std::vector<double>{});
            generator->waitScale = 0.001;
            return generator;
        };
        services.provider = "custom";
        services.model = "m1";
        services.note = [this](const std::string& line) {
            // Images may be drawn several at once, and push_back on a shared vector is not safe
            // from several threads. The tests read notes without the lock, which is fine only
            // after run has returned.
            std::lock_guard guard(lock);
            notes.push_back(line);
        };
        if (withRenderer) {
            services.ictool = fs::path(KORVANTA_TEST_BIN_DIR) / "korvanta-ictool";
        }
        // The pipeline takes its time from the service's clock, so a test can let hundreds of
        // seconds go by without waiting and can set the clock back between two calls.
        services.clock = [this] { return service.clock.load(); };
        return services;
    }

    // Options for a complete build with the full plan. Passing nullopt leaves the plan out, so
    // that the build falls back on the plan stored by an earlier call.
    BuildPipeline::Options options(std::optional<std::string> plan = std::string(fullPlan)) const {
        BuildPipeline::Options options;
        options.set = set;
        options.slug = slug;
        options.plan = std::move(plan);
        // With 0 a call is not cut short: the full build draws all its images in one go.
        options.budget = 0;
        return options;
    }

    // Makes a new pipeline for each call, so whatever a second build knows of the first comes from
    // the store's files and not from memory.
    BuildPipeline::Report build(const BuildPipeline::Options& options, bool withRenderer = true) {
        return BuildPipeline(store, options, services(withRenderer)).run();
    }

    fs::path folder(const std::string& direction = "main") const { return store.buildFolder(set, slug, direction); }
    std::optional<BuildRun> run() const { return store.readBuildRun(set, slug, "main"); }
    std::optional<BuildRecord> record() const { return store.readBuildRecord(set, slug, "main"); }
    bool jobsLeft() const { return !store.readJobs().empty(); }
};

// Runs the body and names the kind of exception by a prefix, so one string comparison checks both
// type and message. A body that throws nothing gives "(none)". The std::exception handler has to
// stay last, since a handler placed after it would not be reached for types derived from it.
std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const BuildPipeline::Usage& usage) {
        return std::string("usage: ") + usage.what();
    } catch (const BuildPipeline::Paused& paused) {
        return std::string("paused: ") + paused.what();
    } catch (const PlanFile::Invalid& invalid) {
        return "invalid: " + invalid.description();
    } catch (const StoreError& error) {
        return "store: " + error.message();
    } catch (const ImageFailure& failure) {
        return "image: " + failure.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "(none)";
}

// Dereferences the result of the read unchecked, so the file must exist; the tests assert that
// first where a missing file is a likely failure.
Bitmap readPNG(const fs::path& file) { return ImageDecoder::decode(*FileBytes::read(file)).bitmap; }

TEST(BuildPipelineTests, AFullBuildMakesThePackageItsSixAppearancesAndTheRecords) {
    Workspace w;
    const BuildPipeline::Report report = w.build(w.options());
    const fs::path f = w.folder();
    EXPECT_EQ(report.ending, BuildPipeline::Report::Ending::built);
    EXPECT_EQ(report.round, 1);

    // Every image drawn once, from the pick's reference.
    auto asked = w.requests();
    // Sorted because images drawn in parallel may reach the service in any order.
    std::sort(asked.begin(), asked.end());
    // Four requests yield more than four layer files: ground-mono, sun-dark, sun-mono and
    // cloud-mono are looked for below but were never asked of the service, so the build derives
    // them itself.
    EXPECT_EQ(asked, (std::vector<std::string>{"cloud", "ground", "ground-dark", "sun"}));
    for (const char* file : {"src/pick.png", "src/tile.png", "src/reference.png", "out/grid.png", "layers/draws.json",
                             "layers/ground.png", "layers/ground-dark.png", "layers/ground-mono.png", "layers/sun.png",
                             "layers/sun-dark.png", "layers/sun-mono.png", "layers/sun.fit.json", "layers/cloud.png",
                             "layers/cloud-mono.png", "layers/composite.png", "out/layers.png", "out/compare.png",
                             "out/appearances.png", "out/review.json", "out/hero.png", "plan.json"}) {
        EXPECT_TRUE(fs::is_regular_file(f / file)) << file;
    }

    // The package, named after the icon, and its six appearances from korvanta-ictool.
    const fs::path package = f / "out" / "Sun.icon";
    // An assertion rather than an expectation, as everything after it reads from this path.
    ASSERT_EQ(report.package, package);
    auto contents = IconPackage::layers(package, f);
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->layers.size(), 2u);
    EXPECT_EQ(contents->layers[0].name, "cloud") << "the document lists the top layer first";
    EXPECT_EQ(contents->layers[1].name, "sun");
    // Copies of the renders and sheets go to an output folder outside the Workspace, so they can
    // be looked at after the temporary folder is gone.
    const fs::path look = test::outputPath("build-pipeline");
    for (std::string_view rendition : ICTool::renditions) {
        const fs::path file = f / "out" / "renders" / (std::string(rendition) + ".png");
        ASSERT_TRUE(fs::is_regular_file(file)) << rendition;
        EXPECT_EQ(readPNG(file).width(), 1024);
        fs::copy_file(file, look / file.filename(), fs::copy_options::overwrite_existing);
    }
    for (const char* sheet : {"out/layers.png", "out/compare.png", "out/appearances.png", "out/grid.png"}) {
        fs::copy_file(f / sheet, look / fs::path(sheet).filename(), fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(test::readFile(f / "out/hero.png"), test::readFile(f / "out/renders/Default.png"));
    // The built icon keeps the pick's colours where the layers are.
    const Bitmap hero = readPNG(f / "out/hero.png");
    // The pixel is packed with red in the top byte, then green, blue and alpha. The centre lies on
    // the yellow sun, red near 0xF0 and green near 0xC0; the point at x 150 lies on the plate,
    // where blue is near 0xC0. The tolerance of 12 steps leaves room for drawing and rendering.
    const std::uint32_t middle = test::pixelOf(hero, 512, 512);
    EXPECT_NEAR(static_cast<int>(middle >> 24), 0xF0, 12);
    EXPECT_NEAR(static_cast<int>((middle >> 16) & 0xFF), 0xC0, 12);
    const std::uint32_t plate = test::pixelOf(hero, 150, 512);
    EXPECT_NEAR(static_cast<int>((plate >> 8) & 0xFF), 0xC0, 12);

    // run.json: done, every stage; build.json with the products; no job marker left.
    const auto run = w.run();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->state, BuildRun::State::done);
    EXPECT_EQ(run->stages, (std::vector<std::string>{"preview", "draw", "fit", "pack", "sheet"}));
    EXPECT_EQ(run->stage, std::optional<std::string>("sheet"));
    EXPECT_EQ(run->round, 1);
    const auto record = w.record();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->failed);
    EXPECT_EQ(record->korvanta, "0.8.9");
    EXPECT_EQ(record->engine, "custom-images m1");
    // The record keeps a digest of the pick's bytes rather than its path, so it tells which image
    // the build was made from even if the file changes later.
    EXPECT_EQ(record->pick, BuildRecord::sha256(w.store.readIcon(set, slug).imageURL));
    EXPECT_EQ(record->stages, (std::vector<std::string>{"preview", "draw", "fit", "pack", "sheet"}));
    EXPECT_EQ(record->package, std::optional<std::string>("out/Sun.icon"));
    EXPECT_EQ(record->hero, std::optional<std::string>("out/hero.png"));
    ASSERT_TRUE(record->renders);
    EXPECT_EQ(record->renders->size(), 6u);
    EXPECT_EQ(record->renders->at("TintedDark"), "out/renders/TintedDark.png");
    ASSERT_TRUE(record->layers);
    ASSERT_EQ(record->layers->size(), 2u);
    // The record lists the sun first, the reverse of the package's document, which starts with the
    // top layer. The fields are name, image, dark copy and mono copy; the cloud has no dark copy
    // and so carries nullopt there.
    EXPECT_EQ((*record->layers)[0], BuildLayer("sun", "out/Sun.icon/Assets/sun.png", "out/Sun.icon/Assets/sun-dark.png",
                                               "out/Sun.icon/Assets/sun-mono.png"));
    // Every layer has its mono copy for the tinted appearances, not only the hero.
    EXPECT_EQ((*record->layers)[1], BuildLayer("cloud", "out/Sun.icon/Assets/cloud.png", std::nullopt,
                                               "out/Sun.icon/Assets/cloud-mono.png"));
    for (const BuildLayer& layer : *record->layers) {
        // Paths in the record are relative to the build folder and must be joined with it before
        // use.
        EXPECT_TRUE(fs::is_regular_file(f / layer.image)) << layer.image;
    }
    EXPECT_FALSE(w.jobsLeft());

    // The plate's blue cast came off the cloud: its body is as white as the pick's.
    const LayerImage cloud = LayerImage::read(f / "layers/cloud.png");
    const LayerImage::Pixel body = cloud.at(750, 250);
    // A blue cast would lift blue above red. The two may differ by 0.02 at most, and red must also
    // pass 0.9, so that an even grey does not count as white.
    EXPECT_NEAR(body[0], body[2], 0.02f) << body[0] << " " << body[1] << " " << body[2];
    EXPECT_GT(body[0], 0.9f);
    EXPECT_NE(std::find(w.notes.begin(), w.notes.end(), "NOTE: build set-001/sun main: took the ground's colour cast off cloud"),
              w.notes.end());
    const LayerImage sun = LayerImage::read(f / "layers/sun.png");
    EXPECT_GT(sun.at(512, 512)[0], 0.9f) << "the yellow sun keeps its colour";

    // The review names the built icon, the region where it differs from the pick (a ring round the
    // sun drawn too small) and the cloud's banded rim, with the sheets to look at.
    const auto review = nlohmann::json::parse(test::readFile(f / "out/review.json"));
    ASSERT_TRUE(review.is_object() && review["layers"].is_array() && review["regions"].is_array()) << review.dump(2);
    for (const fs::path& sheet : report.sheets) {
        fs::copy_file(sheet, look / sheet.filename(), fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(review["built"], "Default");
    EXPECT_EQ(review["checks"], nlohmann::json::array({"the sun stays round"}));
    EXPECT_GT(review["score"].get<double>(), 0.5);
    // The upper bound matters as much as the lower: the sun is drawn smaller than in the pick, so
    // a score of 0.995 or more would mean the comparison missed the ring.
    EXPECT_LT(review["score"].get<double>(), 0.995);
    ASSERT_GE(review["regions"].size(), 1u) << review.dump(2);
    ASSERT_TRUE(review["regions"][0].is_object()) << review.dump(2);
    // The box is read back from the JSON into a LayerBox to get its edges, and its description is
    // used again below. It must reach beyond 312 on the left and 712 on the right, which is 200
    // pixels to either side of the centre.
    const LayerBox ring = *LayerBox::make(review["regions"][0]["box"].get<std::vector<int>>());
    EXPECT_LT(ring.x0, 512 - 200);
    EXPECT_GT(ring.x1, 512 + 200);
    EXPECT_GT(review["regions"][0]["area"].get<int>(), 1000);
    const auto lines = review["lines"].get<std::vector<std::string>>();
    // Matches only the start of a line, so the figures that follow may shift with small changes in
    // drawing or rendering without breaking the test.
    auto lineStarting = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }) !=
               lines.end();
    };
    EXPECT_TRUE(lineStarting("compare with the pick: 9")) << review.dump(2);
    // The text and the JSON have to name the same box, hence the prefix made from the box just
    // read.
    EXPECT_TRUE(lineStarting("region 1 differs at " + ring.description() + ": ")) << review.dump(2);
    EXPECT_TRUE(lineStarting("cloud: banded at [")) << review.dump(2);
    EXPECT_TRUE(lineStarting("cloud: its outline where it warns")) << review.dump(2);
    ASSERT_EQ(review["layers"].size(), 2u) << review.dump(2);
    const nlohmann::json& cloudFinding = review["layers"][1];
    ASSERT_TRUE(cloudFinding.is_object()) << review.dump(2);
    EXPECT_EQ(cloudFinding["name"], "cloud");
    EXPECT_TRUE(cloudFinding.contains("banded")) << cloudFinding.dump();
    for (const char* sheet : {"out/zoom-regions.png", "out/zoom-cloud-outline.png", "out/zoom-1.png"}) {
        EXPECT_TRUE(fs::is_regular_file(f / sheet)) << sheet;
        // A sheet must be both on disk and in the report: a file left out of the report would be
        // drawn but never shown to the caller.
        EXPECT_NE(std::find(report.sheets.begin(), report.sheets.end(), f / sheet), report.sheets.end()) << sheet;
    }
    const Bitmap crops = readPNG(f / "out/zoom-cloud-outline.png");
    EXPECT_GT(crops.width(), 2 * 160);
    // Each sheet is named once, the comparison too although the fit drew it before the review.
    std::vector<fs::path> sheets = report.sheets;
    // adjacent_find sees only neighbours that are equal, so the paths are sorted first to bring
    // duplicates together.
    std::sort(sheets.begin(), sheets.end());
    EXPECT_EQ(std::adjacent_find(sheets.begin(), sheets.end()), sheets.end());
    EXPECT_EQ(report.review, review);
}

// Four calls on one Workspace, each relying on the files of those before it. The running count of
// requests tells what was drawn: 4 after the first call, still 4 after the second, 5 after the
// redraw.
TEST(BuildPipelineTests, StoppingAfterDrawingAndGoingOnUsesTheDrawnImages) {
    Workspace w;
    BuildPipeline::Options options = w.options();
    options.until = "draw";
    const auto first = w.build(options);
    EXPECT_EQ(first.ending, BuildPipeline::Report::Ending::stopped);
    EXPECT_EQ(first.drawn.size(), 4u);
    const auto run = w.run();
    ASSERT_TRUE(run);
    // A stop asked for with until ends as done, with only the stages that ran. A pause for lack of
    // budget is recorded as failed instead.
    EXPECT_EQ(run->state, BuildRun::State::done);
    EXPECT_EQ(run->stages, (std::vector<std::string>{"preview", "draw"}));
    EXPECT_FALSE(w.record()) << "no build.json before a call meant to pack";
    EXPECT_FALSE(fs::exists(w.folder() / "out" / "Sun.icon"));
    EXPECT_EQ(w.requests().size(), 4u);

    // The same command without --until and without a plan: the stored plan, nothing drawn again.
    const auto second = w.build(w.options(std::nullopt), false);
    EXPECT_EQ(second.ending, BuildPipeline::Report::Ending::built);
    EXPECT_TRUE(second.drawn.empty());
    // All four images come from disk. The round stays 1 because the call brings no new plan.
    EXPECT_EQ(second.cached.size(), 4u);
    EXPECT_EQ(second.round, 1);
    EXPECT_EQ(w.requests().size(), 4u);
    ASSERT_TRUE(w.record());
    EXPECT_FALSE(w.record()->failed);
    // Without a renderer the hero is the composite cut to the tile.
    EXPECT_FALSE(fs::exists(w.folder() / "out" / "renders"));
    const Bitmap hero = readPNG(w.folder() / "out" / "hero.png");
    EXPECT_EQ(hero.width(), 1024);
    // The lowest byte is alpha. The corner lies outside the tile's rounded shape, so it must be
    // fully transparent.
    EXPECT_EQ(test::pixelOf(hero, 0, 0) & 0xFF, 0u);
    // The renders are present but empty, which tells a build that packed without a renderer from a
    // record that has no products at all.
    EXPECT_TRUE(w.record()->renders && w.record()->renders->empty());

    // --redraw draws the one image again; a name the plan does not draw is refused.
    options = w.options(std::nullopt);
    options.until = "draw";
    options.redraw = {"sun"};
    const auto third = w.build(options);
    EXPECT_EQ(third.drawn, (std::vector<std::string>{"sun"}));
    EXPECT_EQ(w.requests().size(), 5u);
    options.redraw = {"moon"};
    // The name is checked against the plan before any request goes out, so the count stays at 5
    // after the refusal.
    EXPECT_EQ(failureOf([&] { w.build(options); }),
              "usage: Cannot redraw \"moon\": the plan draws no image of that name");
    EXPECT_EQ(w.requests().size(), 5u);

    // A new plan is a new round; only the images whose prompts changed are drawn.
    std::string changed = fullPlan;
    // The search includes the closing quote, to hit the place where the cloud's text ends there,
    // but only the 13 characters of "a white cloud" are replaced. The quote stays and the plan
    // remains valid JSON.
    changed.replace(changed.find("a white cloud\""), 13, "a white cloud, soft");
    options = w.options(changed);
    options.until = "draw";
    const auto fourth = w.build(options);
    // The plan of round 1 moves to rounds/plan-1.json and the new one takes its place as
    // plan.json; together they make two plan versions, hence round 2.
    EXPECT_EQ(fourth.round, 2);
    EXPECT_EQ(fourth.drawn.size(), 2u) << "the cloud, and the sun whose prompt names the cloud";
    EXPECT_TRUE(fs::is_regular_file(w.folder() / "rounds" / "plan-1.json"));
}

TEST(BuildPipelineTests, ABudgetTooSmallForTheNextImagePausesAndTheNextCallGoesOn) {
    Workspace w;
    // One image at a time at 400 seconds each: the clock stands at 400 after the first, still
    // within the budget of 540, and at 800 after the second. So two of the four are drawn before
    // the pause.
    w.service.secondsPerImage = 400;
    BuildPipeline::Options options = w.options();
    options.parallel = 1;
    options.budget = 540;
    options.until = "draw";
    EXPECT_EQ(failureOf([&] { w.build(options); }),
              "paused: " + BuildPipeline::pausedText(2, 4));
    EXPECT_EQ(w.requests().size(), 2u);
    const auto run = w.run();
    ASSERT_TRUE(run);
    // A pause is stored as a failed run whose text says how to go on. No build.json is written and
    // the job marker is removed, so the next call finds nothing in its way.
    EXPECT_EQ(run->state, BuildRun::State::failed);
    EXPECT_EQ(run->failed, std::optional<std::string>("paused after 2 of 4 images; run the build again to go on"));
    EXPECT_EQ(run->stage, std::optional<std::string>("draw"));
    EXPECT_FALSE(w.record());
    EXPECT_FALSE(w.jobsLeft());

    // Run again with the same budget: two more images fit.
    w.service.clock = 0;
    EXPECT_EQ(failureOf([&] { w.build(w.options(std::nullopt)); }), "(none)");
    // Two from the first call and two now: the images drawn before the pause were kept and not
    // requested again.
    EXPECT_EQ(w.requests().size(), 4u);
    EXPECT_EQ(w.run()->state, BuildRun::State::done);
}

TEST(BuildPipelineTests, RefusalsComeBeforeAnythingIsWritten) {
    Workspace w;
    struct Case {
        std::function<void(BuildPipeline::Options&)> change;
        std::string failure;
    };
    // Each case spoils one thing in options that would otherwise build. Only the start of the
    // message is compared, which leaves the store and the plan checker free to add details.
    const std::vector<Case> cases = {
        {[](auto& o) { o.direction = "Dusk"; }, "usage: Invalid direction Dusk"},
        {[](auto& o) { o.until = "paint"; }, "usage: Unknown stage paint: one of preview, draw, fit, pack, sheet"},
        {[](auto& o) { o.redraw = {"../x"}; }, "usage: Cannot redraw \"../x\": not the name of an image of the plan"},
        {[](auto& o) { o.parallel = 0; }, "usage: --parallel takes 1 to 8 images at once"},
        {[](auto& o) { o.plan.reset(); }, "usage: No plan for the main build of set-001/sun: pass one with --plan"},
        {[](auto& o) { o.slug = "moon"; }, "store: "},
        {[](auto& o) { o.plan = R"({"ground": {"keep": "k"}, "layers": []})"; }, "invalid: plan.json is not valid:"},
        {[](auto& o) { o.plan = "{not json"; }, "invalid: plan.json is not valid:"},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so that one change does not carry over into the next.
        BuildPipeline::Options options = w.options();
        c.change(options);
        const std::string failure = failureOf([&] { w.build(options); });
        EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
    }
    // --check stops after the plan, with its warnings.
    BuildPipeline::Options check = w.options(R"({"ground": {"keep": "k", "remove": "r"}, "dark": "dim", "zeta": 1,
        "layers": [{"name": "sun", "what": "w"}]})");
    check.check = true;
    const auto checked = w.build(check);
    EXPECT_EQ(checked.ending, BuildPipeline::Report::Ending::checked);
    // An unknown key is a warning and not a refusal, so a plan with extra keys still passes the
    // check.
    EXPECT_EQ(checked.warnings, (std::vector<std::string>{"unknown key \"zeta\", kept and ignored by the build"}));
    // The folder above main would hold every direction of this icon. Its absence shows that
    // neither the refused calls nor the check left a build folder there.
    EXPECT_FALSE(fs::exists(w.folder().parent_path()));
    EXPECT_TRUE(w.requests().empty());
    EXPECT_FALSE(w.jobsLeft());

    // The preview alone needs no plan.
    BuildPipeline::Options preview = w.options(std::nullopt);
    // The same missing plan that is refused for a full build is accepted here, because the run
    // ends before the first stage that needs one.
    preview.until = "preview";
    const auto previewed = w.build(preview);
    EXPECT_EQ(previewed.grid, w.folder() / "out" / "grid.png");
    EXPECT_EQ(readPNG(w.folder() / "src" / "tile.png").width(), 1024);
    // The reference keeps the 1254 pixels of the pick, while the tile is brought to 1024, the size
    // of the rendered appearances.
    EXPECT_EQ(readPNG(w.folder() / "src" / "reference.png").width(), 1254);
    EXPECT_TRUE(w.requests().empty());
}

TEST(BuildPipelineTests, ARunningBuildIsNotBuiltAgain) {
    Workspace w;
    fs::create_directories(w.folder());
    test::writeFile(w.folder() / ".lock", "");
    // A real process holding LOCK_EX on the build's lock until the test ends it.
    test::LockHolder holder(w.folder() / ".lock");
    // The options carry a plan, yet no plan.json or run.json may appear: the lock is tried before
    // anything is written, so a refused call cannot overwrite the files of the build that holds
    // it.
    EXPECT_EQ(failureOf([&] { w.build(w.options()); }), "store: The main build of set-001/sun is running");
    EXPECT_FALSE(fs::exists(w.folder() / "plan.json"));
    EXPECT_FALSE(w.run());
    EXPECT_TRUE(w.requests().empty());
    holder.end();

    // Once it ended, the same call builds.
    BuildPipeline::Options options = w.options();
    options.until = "preview";
    EXPECT_EQ(failureOf([&] { w.build(options); }), "(none)");
    EXPECT_TRUE(fs::exists(w.folder() / "plan.json"));
}

// Builds once with success, then fails on purpose while redrawing one image. The run and the
// record must tell of the failure, while the package and hero of the first build stay as they
// were.
TEST(BuildPipelineTests, AFailedBuildSaysSoAndKeepsWhatTheLastBuildMade) {
    Workspace w;
    w.build(w.options(), false);
    const std::string package = test::readFile(w.folder() / "out/Sun.icon/icon.json");
    const std::string hero = test::readFile(w.folder() / "out/hero.png");

    w.service.failWith = 400;
    BuildPipeline::Options options = w.options(std::nullopt);
    // The redraw is what makes this call reach the service. Without it all four images would be
    // reused from disk and the failure set above would never be met.
    options.redraw = {"sun"};
    const std::string failure = failureOf([&] { w.build(options, false); });
    EXPECT_TRUE(failure.starts_with("image: ")) << failure;
    const auto run = w.run();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->state, BuildRun::State::failed);
    EXPECT_EQ(run->stage, std::optional<std::string>("draw"));
    // The stored text is the failure's bare description; the "image: " prefix comes from failureOf
    // and is put in front here to compare the two.
    EXPECT_EQ("image: " + run->failed.value_or(""), failure);
    const auto record = w.record();
    ASSERT_TRUE(record);
    EXPECT_EQ("image: " + record->failed.value_or(""), failure);
    // Only finished stages are listed. The stage that failed, draw, is named by the run and not by
    // the record.
    EXPECT_EQ(record->stages, (std::vector<std::string>{"preview"}));
    EXPECT_EQ(record->package, std::optional<std::string>("out/Sun.icon")) << "the earlier products are kept";
    // The contents are compared, not just the presence of the files, so a package written anew
    // with other contents would be noticed.
    EXPECT_EQ(test::readFile(w.folder() / "out/Sun.icon/icon.json"), package);
    EXPECT_EQ(test::readFile(w.folder() / "out/hero.png"), hero);
    EXPECT_FALSE(w.jobsLeft());
}

} // namespace
} // namespace korvanta
