/*
 * Fills a thumbnail folder with files of chosen names and ages, prunes it and checks what is left.
 * A thumbnail's name is a key made from its source's path, stamp and width, so the tests first
 * write the sources into a project store and then compute the names to expect. The pruner is given
 * the store and the widths in use, and has to arrive at the same names. Thumbnails matching none
 * of them go once they are old enough, unless the prune is stopped.
 */
#include "app/Images/ThumbPruner.hpp"

#include <chrono>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/ThumbFolder.hpp"
#include "app/Images/Thumbnails.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(ThumbPruner, KnowsThumbnailAndTemporaryNames) {
    struct Case {
        std::string name;
        bool thumb, temp;
    };
    // A thumbnail name is exactly twelve lowercase hex digits and .png; the near misses have
    // uppercase letters, 11 or 13 digits, a g or another ending. A temporary name needs both the
    // leading dot and .tmp, so x.tmp is neither.
    for (const Case& c : std::vector<Case>{{"0123456789ab.png", true, false},
                                           {"0123456789AB.png", false, false},
                                           {"0123456789a.png", false, false},
                                           {"0123456789abc.png", false, false},
                                           {"0123456789ag.png", false, false},
                                           {"0123456789ab.jpg", false, false},
                                           {".0123456789ab.png.5C1F.tmp", false, true},
                                           {".widths.5C1F.tmp", false, true},
                                           {"widths", false, false},
                                           {"x.tmp", false, false}}) {
        EXPECT_EQ(ThumbPruner::isThumbName(c.name), c.thumb) << c.name;
        EXPECT_EQ(ThumbPruner::isTempName(c.name), c.temp) << c.name;
    }
}

class ThumbPrune : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store->create());
        fs::create_directories(thumbs);
    }

    // An icon folder with a record and a render.
    fs::path icon(const std::string& set, const std::string& slug) {
        test::writeFile(store->iconRecordURL(set, slug), "{}");
        fs::path render = store->iconImageURL(set, slug);
        test::writeFile(render, "render of " + slug);
        return render;
    }
    std::string relative(const fs::path& file) const {
        return ImagePipeline::relativeTo(store->stateRoot().string() + "/", file);
    }
    std::string key(const fs::path& file, int width, std::optional<FileStamp> stamp = std::nullopt) const {
        // The argument of value_or is evaluated even when a stamp is given, so the file must exist
        // in either case.
        return Thumbnails::key(relative(file), stamp.value_or(*FileStamp::of(file)), width);
    }
    // A file of the thumbnail folder, modified `age` ago (negative: in the future).
    std::string put(const std::string& name, std::chrono::seconds age) {
        test::writeFile(thumbs / name, "thumbnail");
        setAge(name, age);
        return name;
    }
    void setAge(const std::string& name, std::chrono::seconds age) {
        auto when = std::chrono::system_clock::now() - age;
        auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(when);
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = seconds.time_since_epoch().count();
        times[0].tv_nsec = times[1].tv_nsec = 0;
        // Without AT_SYMLINK_NOFOLLOW a link would keep its new time and its target would be aged
        // instead.
        ASSERT_EQ(::utimensat(AT_FDCWD, (thumbs / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    }
    void prune(const std::set<int>& widths, std::function<bool()> alive = [] { return true; }) {
        // The pruner gets the same path function that key uses; with another one the keys would
        // differ and needed thumbnails would look stale.
        ThumbPruner::prune(*store, folder, widths, [this](const fs::path& file) { return relative(file); }, alive);
    }
    bool kept(const std::string& name) const { return fs::symlink_status(thumbs / name).type() != fs::file_type::not_found; }

    // The order of these fields matters: the store is built from the temporary folder, and the two
    // after it from the store.
    test::TempDir dir;
    std::shared_ptr<ProjectStore> store = std::make_shared<ProjectStore>(dir.path() / "app");
    fs::path thumbs = store->stateRoot() / ".cache/thumbs";
    ThumbFolder folder{store->stateRoot()};
    const std::chrono::seconds old{600};
};

TEST_F(ThumbPrune, KeepsWhatMayStillBeAskedForAndDeletesTheRest) {
    fs::path fox = icon("set-001", "fox");
    icon("set-002", "owl");
    // A finished build of the fox with a hero, a ground and a layer with a dark image.
    fs::path build = store->buildFolder("set-001", "fox", "main");
    for (const char* file : {"out/hero.png", "layers/ground.png", "layers/eye.png", "layers/eye-dark.png"}) {
        test::writeFile(build / file, file);
    }
    BuildRecord::Made made;
    made.round = 1;
    made.hero = "out/hero.png";
    made.ground = BuildLayer("ground", "layers/ground.png");
    made.layers = {BuildLayer("eye", "layers/eye.png", std::string("layers/eye-dark.png"))};
    store->writeBuildRecord(BuildRecord("icon.png", "0.8.9", "layers", {"pack"}, std::nullopt, StateCoding::now(), made),
                            "set-001", "fox", "main");
    // An icon outside any set folder counts for nothing.
    fs::path stray = store->setsDir() / "scratch" / "bat" / "icon.png";
    test::writeFile(stray, "stray");

    const fs::path eyeDark = build / "layers/eye-dark.png";
    // The prune below is for width 256, so the fox's 448 goes, as does its 256 with a stamp the
    // file does not have. The name 0123456789ab.png fits no source but is dated 30 seconds ahead
    // and stays. Temporaries get longer than thumbnails: at ten minutes one stays, at two hours it
    // goes. Names of neither kind stay even after two hours.
    std::map<std::string, bool> expected{
        {put(key(fox, 256) + ".png", old), true},
        {put(key(fox, 448) + ".png", old), false},
        {put(key(fox, 256, FileStamp{1, 1}) + ".png", old), false},
        {put(key(build / "out/hero.png", 256) + ".png", old), true},
        {put(key(build / "layers/ground.png", 256) + ".png", old), true},
        {put(key(eyeDark, 256) + ".png", old), true},
        {put(key(stray, 256) + ".png", old), false},
        {put("0123456789ab.png", std::chrono::seconds(-30)), true},
        {put(".0123456789ab.png.A1.tmp", std::chrono::minutes(10)), true},
        {put(".0123456789ab.png.B2.tmp", std::chrono::hours(2)), false},
        {put(".widths.C3.tmp", std::chrono::hours(2)), false},
        {put("0123456789AB.png", std::chrono::hours(2)), true},
        {put("widths", std::chrono::hours(2)), true},
        {put("notes.txt", std::chrono::hours(2)), true},
    };
    test::writeFile(dir / "target.png", "not ours");
    fs::create_symlink(dir / "target.png", thumbs / "abcdefabcdef.png");
    // The link is aged like the stale thumbnails, so its youth cannot be what spares it.
    setAge("abcdefabcdef.png", old);
    expected["abcdefabcdef.png"] = true;
    fs::create_directory(thumbs / "bbbbbbbbbbbb.png");
    expected["bbbbbbbbbbbb.png"] = true;

    prune({256});
    for (const auto& [name, keeps] : expected) {
        EXPECT_EQ(kept(name), keeps) << name;
    }
    EXPECT_EQ(test::readFile(dir / "target.png"), "not ours");
}

TEST_F(ThumbPrune, DeletesNothingWithoutWidthsOrOnceItsOwnerIsGone) {
    icon("set-001", "fox");
    icon("set-002", "owl");
    const std::string stale = put("0123456789ab.png", old);
    // With no widths no name would be worth keeping, and every thumbnail would look stale.
    prune({});
    EXPECT_TRUE(kept(stale)) << "no widths known";

    int asked = 0;
    // The second answer is false, so the prune ends between the two sets, before it knows all the
    // names to keep.
    prune({256}, [&] { return ++asked < 2; });
    EXPECT_EQ(asked, 2) << "asked before each set";
    EXPECT_TRUE(kept(stale)) << "closed during the prune";
    // The count goes on from 2: calls 3 and 4 let both sets through, and the fifth, before the
    // deleting, gets false.
    prune({256}, [&] { return ++asked < 5; });
    EXPECT_TRUE(kept(stale)) << "closed before the deleting";

    // A sets folder that cannot be read stops it too.
    fs::rename(store->setsDir(), store->stateRoot() / "sets-away");
    // Listing a plain file fails. Taken for an empty store, it would make every thumbnail look
    // unneeded.
    test::writeFile(store->setsDir(), "a file");
    prune({256});
    EXPECT_TRUE(kept(stale));
    fs::remove(store->setsDir());
    fs::rename(store->stateRoot() / "sets-away", store->setsDir());
    // The same call now deletes the file, so it was the stops above that kept it, not its name or
    // age.
    prune({256});
    EXPECT_FALSE(kept(stale));
}

} // namespace
} // namespace korvanta::app
