#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedImageGenerator.hpp"
#include "TestSupport.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Generator/IconFix.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Image/ImageProbe.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using test::ScriptedImageGenerator;
using Step = ScriptedImageGenerator::Step;

class IconFixTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.create()); }

    void addIcon(const std::string& slug, bool transparent, bool recordedAlpha) {
        ProjectStore::AddIconArguments a;
        a.set = "set-001";
        a.slug = slug;
        a.title = "Sun";
        a.prompt = "a sun";
        a.generator = GeneratorInfo{"scripted-images", "m1"};
        test::writeFile(dir / (slug + ".png"), test::tileRender(transparent));
        a.image = dir / (slug + ".png");
        a.imageInfo = ImageInfo{1254, 1254, recordedAlpha};
        a.fixAttempts = {FixAttempt{FixAttempt::Kind::reroll, false, 3.0}};
        a.created = StateCoding::now();
        store.addIcon(a);
    }

    IconFix::Arguments arguments(const std::string& slug) {
        IconFix::Arguments a;
        a.set = "set-001";
        a.slug = slug;
        a.workDir = dir / ("work-" + slug);
        return a;
    }

    bool jobsEmpty() const { return !fs::exists(store.jobsDir()) || fs::is_empty(store.jobsDir()); }

    test::TempDir dir;
    ProjectStore store{dir / "project"};
    std::vector<std::string> notes;
    IconFix::Note note = [this](const std::string& line) { notes.push_back(line); };
};

// One sequence of fix attempts (each runs as a test of its own: the images are large).
struct FixCase {
    std::string name;
    // Drawn when the case runs: the names are read whenever the tests are listed.
    std::function<std::vector<Step>()> steps;
    bool paid;
    std::vector<FixAttempt> added;  // seconds are not compared
    std::string fix;
};

std::vector<FixCase> fixCases() {
    return {
        {"edit", [] { return std::vector<Step>{Step{{test::tileRender(true)}}}; }, true,
         {{FixAttempt::Kind::transparencyEdit, true, 0}}, "a transparency edit"},
        {"editThenReroll",
         [] { return std::vector<Step>{Step{{test::tileRender(false)}}, Step{{test::tileRender(true)}}}; }, true,
         {{FixAttempt::Kind::transparencyEdit, false, 0}, {FixAttempt::Kind::reroll, true, 0}}, "a reroll"},
        {"limitThenCutout",
         [] {
             const RenderLimit limit{"openai", std::nullopt, std::nullopt, "no credit", StateCoding::now()};
             return std::vector<Step>{Step{{}, ImageFailure::limitReached(limit)}};
         },
         true, {{FixAttempt::Kind::transparencyEdit, false, 0}, {FixAttempt::Kind::cutout, true, 0}}, "the cut-out"},
        {"free", [] { return std::vector<Step>{}; }, false, {{FixAttempt::Kind::cutout, true, 0}}, "the cut-out"},
    };
}

class IconFixCaseTest : public IconFixTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(IconFixCaseTest, AttemptsAreAddedToTheIconRecord) {
    const FixCase c = fixCases()[GetParam()];
    const std::string slug = "sun";
    addIcon(slug, false, false);
    const std::vector<Step> steps = c.steps();
    ScriptedImageGenerator generator(steps);
    bool markerWhileRunning = false;
    generator.onRun = [&](std::size_t) { markerWhileRunning = !jobsEmpty(); };
    auto a = arguments(slug);
    a.paid = c.paid;
    auto outcome = IconFix::run(store, generator, a, note);
    EXPECT_TRUE(outcome.fixed);
    EXPECT_EQ(outcome.fix, c.fix);
    EXPECT_EQ(markerWhileRunning, !steps.empty());
    EXPECT_TRUE(jobsEmpty());

    auto icon = store.readIcon("set-001", slug).icon;
    ASSERT_TRUE(icon.fixAttempts);
    ASSERT_EQ(icon.fixAttempts->size(), c.added.size() + 1);
    EXPECT_EQ((*icon.fixAttempts)[0], (FixAttempt{FixAttempt::Kind::reroll, false, 3.0})) << "earlier ones stay";
    for (std::size_t i = 0; i < c.added.size(); ++i) {
        EXPECT_EQ((*icon.fixAttempts)[i + 1].kind, c.added[i].kind);
        EXPECT_EQ((*icon.fixAttempts)[i + 1].transparent, c.added[i].transparent);
    }
    EXPECT_TRUE(icon.image.alpha);
    auto probe = ImageProbe::read(store.iconImageURL("set-001", slug));
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->isTransparent);
    // Paid attempts draw one image; the reroll asks the prompt the icon was drawn from.
    auto requests = generator.requests();
    for (const auto& request : requests) {
        EXPECT_EQ(request.count, 1);
    }
    if (requests.size() > 1) {
        // As the render asked: the tile template last among the references, and its note.
        EXPECT_EQ(requests[1].prompt, "a sun\n\n" + TileShape::templateNote(1));
        ASSERT_EQ(requests[1].refs.size(), 1u);
        EXPECT_EQ(requests[1].refs[0].filename(), "template.png");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IconFixCaseTest, ::testing::Range<std::size_t>(0, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return fixCases()[info.param].name; });

TEST_F(IconFixTest, ATransparentImageOnlyCorrectsTheRecord) {
    addIcon("clear", true, false);
    ScriptedImageGenerator generator({});
    auto outcome = IconFix::run(store, generator, arguments("clear"), note);
    EXPECT_TRUE(outcome.alreadyTransparent);
    EXPECT_TRUE(outcome.fixed);
    EXPECT_TRUE(outcome.attempts.empty());
    EXPECT_TRUE(store.readIcon("set-001", "clear").icon.image.alpha);
    EXPECT_TRUE(generator.requests().empty());
    EXPECT_TRUE(jobsEmpty());
}

TEST_F(IconFixTest, AnIconChangedMeanwhileIsKeptAndTheAttemptsStillRecorded) {
    addIcon("busy", false, false);
    ScriptedImageGenerator generator({Step{{test::tileRender(true)}}});
    generator.onRun = [&](std::size_t) {
        // Someone else puts a new image in place while the fix runs.
        ProjectStore other(store.root());
        ProjectStore::AddIconArguments a;
        a.set = "set-001";
        a.slug = "busy";
        a.title = "Busy";
        a.prompt = "another";
        test::writeFile(dir / "other.png", test::tileRender(false, 0x00FF00FFu));
        a.image = dir / "other.png";
        a.imageInfo = ImageInfo{1254, 1254, false};
        a.replace = true;
        a.created = StateCoding::now();
        other.addIcon(a);
    };
    const std::string before = test::tileRender(false, 0x00FF00FFu);
    try {
        IconFix::run(store, generator, arguments("busy"), note);
        ADD_FAILURE() << "swapped";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Icon set-001/busy changed while it was being fitted; it was kept");
    }
    auto icon = store.readIcon("set-001", "busy");
    EXPECT_EQ(test::readFile(icon.imageURL), before);
    ASSERT_TRUE(icon.icon.fixAttempts);
    EXPECT_EQ(icon.icon.fixAttempts->back().kind, FixAttempt::Kind::transparencyEdit);
    EXPECT_TRUE(icon.icon.fixAttempts->back().transparent);
    EXPECT_TRUE(jobsEmpty());
}

} // namespace
} // namespace korvanta
