/*
 * Checks how ProjectStore writes icons: adding, replacing, refining, swapping images, changing
 * flags, and recovering from a change cut short. The fixture gives each test a fresh project with
 * set-001 and builds requests whose image files lie outside the store. A change is staged first,
 * then committed under the project lock, and the caller's files disappear only once it has
 * succeeded; the tests look for leftovers, lost files and lost edits along that path. Failures and
 * races are forced through replaceable functions in AtomicFile and through StepHook, which calls a
 * function at named steps. Both are shared by the whole process, so whoever sets them has to put
 * them back.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <thread>

#include "TestSupport.hpp"
#include "core/Base/AtomicFile.hpp"
#include "core/Base/DiskFlush.hpp"
#include "core/Base/StepHook.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// Returns the error itself, so that its kind and schema can be checked besides the text. Without
// an error it hands back an invalidArgument saying "(no error)", so a check on the kind alone
// would not notice a missing failure if invalidArgument were the kind expected.
StoreError storeError(auto&& body) {
    try {
        body();
    } catch (const StoreError& error) {
        return error;
    }
    return StoreError::invalidArgument("(no error)");
}

std::string errorMessage(auto&& body) { return storeError(body).message(); }

// Every file under a folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
    // Keyed by relative path, so comparing two of these maps reveals a file added, removed or
    // altered anywhere below the folder.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are not recorded, so an empty one left behind does not show up here; hidden() is
        // what finds those.
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = test::readFile(entry.path());
        }
    }
    return files;
}

// The hidden entries of a folder: what a change left behind.
std::vector<std::string> hidden(const fs::path& folder) {
    // Looks at one level only and returns the names in whatever order the file system gives, which
    // is enough while at most one name is expected.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.front() == '.') {
            names.push_back(name);
        }
    }
    return names;
}

// The project's volume as another one than the caller's (no hard link reaches it), and full when
// asked (every write of file bytes fails as a full disk does).
class OtherVolume {
public:
    // Replaces functions used by the whole process, so the object should live only around the
    // change under test. EXDEV is what linkat reports between two file systems, and it makes the
    // store fall back from linking to copying.
    explicit OtherVolume(bool full) {
        AtomicFile::link = [](int, const char*, int, const char*, int) {
            errno = EXDEV;
            return -1;
        };
        if (full) {
            // With linking refused as well, the bytes can get into the project neither by a link
            // nor by a copy.
            AtomicFile::writeBytes = [](int, const void*, size_t) -> ssize_t {
                errno = ENOSPC;
                return -1;
            };
        }
    }
    // Restores the real system calls even when a failed assertion leaves the scope early.
    ~OtherVolume() {
        AtomicFile::link = ::linkat;
        AtomicFile::writeBytes = ::write;
    }
    // A copy would restore the system calls when it is destroyed, while the first object is still
    // meant to be in force.
    OtherVolume(const OtherVolume&) = delete;
    OtherVolume& operator=(const OtherVolume&) = delete;
};

// Each test gets its own temporary project with the default set. The render files lie in the same
// temporary folder but outside .korvanta, so they can normally be hard linked into the store.
class IconWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.create()); }

    fs::path setDir() const { return store.setDir("set-001"); }
    fs::path folder(const std::string& slug = "sun") const { return setDir() / slug; }

    // A render's image file outside the store.
    fs::path image(const std::string& name, const std::string& bytes) {
        fs::path path = dir / "renders" / name;
        test::writeFile(path, bytes);
        return path;
    }

    // Builds a request that succeeds unless a test spoils it. It writes the image file right away,
    // and a successful addIcon takes that file, so a second attempt needs a new request. The title
    // has blanks to trim, the time has 750 ms to cut off, and the image bytes repeat the prompt:
    // "a sun" gives "image a sun".
    ProjectStore::AddIconArguments request(const std::string& slug = "sun", const std::string& prompt = "a sun") {
        ProjectStore::AddIconArguments arguments;
        arguments.set = "set-001";
        arguments.slug = slug;
        arguments.title = "  Sun\n";
        arguments.prompt = prompt;
        arguments.by = "claude-code";
        // The counter gives each request an image file of its own, so two requests for one slug do
        // not overwrite each other's source.
        arguments.image = image(slug + "-" + std::to_string(++counter) + ".png", "image " + prompt);
        arguments.imageInfo = ImageInfo{1024, 1024, false};
        arguments.generator = GeneratorInfo{"openai", "gpt-image-1"};
        arguments.created = at(1'700'000'000) + 750ms;
        return arguments;
    }

    test::TempDir dir;
    // Declared after the folder because members are initialised in that order and the store needs
    // the path. The short timeout keeps a test that meets a held lock from waiting long.
    ProjectStore store{dir.path(), 0.3};
    int counter = 0;
};

} // namespace

TEST_F(IconWriterTest, AddsANewIcon) {
    auto arguments = request();
    arguments.raw = image("raw.png", "raw");
    arguments.original = image("original.png", "original");
    arguments.refs = {IconRef::file("/tmp/ref.png")};
    IconSnapshot icon = store.addIcon(arguments);
    EXPECT_EQ(icon.id, "set-001/sun");
    EXPECT_EQ(icon.icon.title, "Sun");
    // The request asked for 750 ms more; the record keeps whole seconds only.
    EXPECT_EQ(icon.icon.created, at(1'700'000'000));
    EXPECT_EQ(icon.icon.mode, IconMode::generate);
    EXPECT_FALSE(icon.icon.fixes);
    EXPECT_FALSE(icon.icon.fixAttempts);
    EXPECT_EQ(icon.imageURL, folder() / "icon.png");
    // The stamp describes the image as it lies in the store after the commit, so a caller can hand
    // it back later to prove that nothing has changed.
    EXPECT_EQ(icon.stamp, FileStamp::of(folder() / "icon.png"));
    EXPECT_EQ(store.readIcon("set-001", "sun"), icon);
    EXPECT_EQ(test::readFile(folder() / "icon.png"), "image a sun");
    EXPECT_EQ(test::readFile(folder() / "raw.png"), "raw");
    EXPECT_EQ(test::readFile(folder() / "original.png"), "original");
    // A successful change takes the caller's files over, so they are gone from their old place.
    EXPECT_FALSE(fs::exists(arguments.image));
    EXPECT_FALSE(fs::exists(*arguments.raw));
}

TEST_F(IconWriterTest, ChecksComeFirst) {
    auto arguments = request();
    arguments.title = " \n ";
    // Two things are wrong here, and the blank title is the one reported.
    arguments.image = dir / "missing.png";
    EXPECT_EQ(errorMessage([&] { store.addIcon(arguments); }), "An icon needs a title");

    // A missing image is reported before the project lock is even asked for.
    test::HeldLock other(dir / ".korvanta/.lock", 1000);
    arguments = request();
    arguments.image = dir / "missing.png";
    // With the lock held elsewhere, an addIcon that asked for it first would fail with the timeout
    // message instead.
    EXPECT_EQ(errorMessage([&] { store.addIcon(arguments); }), "Image not found: " + (dir / "missing.png").string());
    arguments = request();
    arguments.original = dir / "no-original.png";
    EXPECT_EQ(errorMessage([&] { store.addIcon(arguments); }),
              "Image not found: " + (dir / "no-original.png").string());
    // The missing original is still in the request, so the error about the slug shows that ids are
    // checked before files.
    arguments.slug = "Sun";
    EXPECT_EQ(storeError([&] { store.addIcon(arguments); }).kind(), StoreError::Kind::invalidID);
}

TEST_F(IconWriterTest, SetAndParentMustExist) {
    // A folder alone is no set: it has no set.json, and an icon must not be added to it.
    fs::create_directories(store.setDir("set-002"));
    auto arguments = request();
    arguments.set = "set-002";
    EXPECT_EQ(errorMessage([&] { store.addIcon(arguments); }), "Set set-002 does not exist");
    EXPECT_TRUE(fs::is_empty(store.setDir("set-002")));
    EXPECT_TRUE(fs::exists(arguments.image));

    arguments = request();
    arguments.parent = IconParent{"set-001", "nope"};
    EXPECT_EQ(errorMessage([&] { store.addIcon(arguments); }), "Parent icon set-001/nope does not exist");
    // The parent's texts form a path only once they are a set id and a slug.
    test::writeFile(dir / ".korvanta/x/icon.json", "{}");
    // Joined to the sets folder, ".." and "x" lead to .korvanta/x/icon.json, which exists. A mere
    // test for the parent's record would accept it, so only the check of the texts can refuse. The
    // slug "../../x" below reaches the same file from set-001.
    arguments.parent = IconParent{"..", "x"};
    EXPECT_EQ(errorMessage([&] { store.addIcon(arguments); }), "\"..\" is not a set id (set-001, set-002, \u2026)");
    arguments.parent = IconParent{"set-001", "../../x"};
    EXPECT_EQ(storeError([&] { store.addIcon(arguments); }).kind(), StoreError::Kind::invalidID);
    EXPECT_FALSE(fs::exists(folder()));

    store.addIcon(request("base"));
    arguments = request();
    arguments.parent = IconParent{"set-001", "base"};
    // A parent that is another existing icon makes the new one a refinement rather than a
    // generated icon.
    EXPECT_EQ(store.addIcon(arguments).icon.mode, IconMode::refine);
}

TEST_F(IconWriterTest, OwnParentAndExistingIcons) {
    auto arguments = request();
    arguments.parent = IconParent{"set-001", "sun"};
    EXPECT_EQ(errorMessage([&] { store.addIcon(arguments); }), "Icon set-001/sun cannot be its own parent");

    store.addIcon(request());
    EXPECT_EQ(errorMessage([&] { store.addIcon(request()); }),
              "Icon set-001/sun already exists; pick a new slug or replace it");
    arguments = request();
    // The same request that is refused for a new icon is accepted when replacing: the reference to
    // itself is dropped, and as the old icon had no parent the result counts as generated.
    arguments.parent = IconParent{"set-001", "sun"};
    arguments.replace = true;
    IconSnapshot replaced = store.addIcon(arguments);
    EXPECT_FALSE(replaced.icon.parent);
    EXPECT_EQ(replaced.icon.mode, IconMode::generate);

    // A folder holding images but no record is no icon yet.
    test::writeFile(folder("half") / "icon.png", "old");
    test::writeFile(folder("half") / "raw.png", "old raw");
    // No replace is needed, since without a record there is no icon to protect. The old raw.png
    // has to go because this request brings none, and it would otherwise stand beside an image it
    // does not belong to.
    IconSnapshot half = store.addIcon(request("half"));
    EXPECT_EQ(test::readFile(folder("half") / "icon.png"), "image a sun");
    EXPECT_FALSE(fs::exists(folder("half") / "raw.png"));
    EXPECT_EQ(half.icon.title, "Sun");
}

TEST_F(IconWriterTest, RefiningInPlaceKeepsHistoryAndFlags) {
    // The first version is given references, a fix and a fix attempt, so that the later steps can
    // show what is carried over and what is replaced.
    auto first = request("sun", "first prompt");
    first.parent = std::nullopt;
    first.refs = {IconRef::file("/refs/a.png")};
    first.fixes = {"fixed edges"};
    first.fixAttempts = {FixAttempt{FixAttempt::Kind::reroll, false, 2}};
    store.addIcon(first);
    store.addIcon(request("base"));
    store.setFavorite("set-001", "sun", true);
    store.setArchived("set-001", "sun", true);
    store.setIconChat("set-001", "sun", "claude", "s-1");
    Icon before = store.readIcon("set-001", "sun").icon;

    auto again = request("sun", "make it warmer");
    again.replace = true;
    again.parent = IconParent{"set-001", "base"};
    // A reference to the icon itself is what marks the render as a refinement of the existing one.
    again.refs = {IconRef::iconRef("set-001", "sun")};
    again.fixAttempts = {FixAttempt{FixAttempt::Kind::cutout, true, 1}};
    again.created = at(1'900'000'000);
    Icon icon = store.addIcon(again).icon;
    // The new prompt does not replace the first one; it is appended to the fixes, and the new
    // attempts follow the old ones. The record thus tells how the image came about from its first
    // prompt on.
    EXPECT_EQ(icon.prompt, "first prompt");
    EXPECT_EQ(icon.fixes, (std::vector<std::string>{"fixed edges", "make it warmer"}));
    EXPECT_EQ(icon.fixAttempts, (std::vector<FixAttempt>{FixAttempt{FixAttempt::Kind::reroll, false, 2},
                                                          FixAttempt{FixAttempt::Kind::cutout, true, 1}}));
    EXPECT_EQ(icon.refs, before.refs); // the only reference was the icon itself
    EXPECT_EQ(icon.parent, (IconParent{"set-001", "base"}));
    EXPECT_EQ(icon.mode, IconMode::refine);
    // The creation time of the first version stays, although the request brought a later one.
    EXPECT_EQ(icon.created, before.created);
    EXPECT_TRUE(icon.favorite);
    EXPECT_TRUE(icon.archived);
    EXPECT_EQ(icon.chat, before.chat);
    EXPECT_EQ(icon.chatHistory, before.chatHistory);

    // Self-references drop out; other references replace the old ones; the parent stays.
    auto third = request("sun", "rounder");
    // This request names no parent, and the one recorded before is kept.
    third.replace = true;
    third.refs = {IconRef::iconRef("set-001", "sun"), IconRef::file("/refs/b.png"), IconRef::iconRef("set-001", "base")};
    icon = store.addIcon(third).icon;
    EXPECT_EQ(icon.refs, (std::vector<IconRef>{IconRef::file("/refs/b.png"), IconRef::iconRef("set-001", "base")}));
    EXPECT_EQ(icon.parent, (IconParent{"set-001", "base"}));
    EXPECT_EQ(icon.fixes, (std::vector<std::string>{"fixed edges", "make it warmer", "rounder"}));
    EXPECT_EQ(icon.prompt, "first prompt");

    // Without a self-reference the render starts afresh.
    auto fresh = request("sun", "a new sun");
    fresh.replace = true;
    icon = store.addIcon(fresh).icon;
    EXPECT_EQ(icon.prompt, "a new sun");
    EXPECT_FALSE(icon.fixes);
    EXPECT_FALSE(icon.fixAttempts);
    // The request gave no references, and the ones recorded last stay, even though prompt, fixes
    // and attempts start over.
    EXPECT_EQ(icon.refs, (std::vector<IconRef>{IconRef::file("/refs/b.png"), IconRef::iconRef("set-001", "base")}));
}

TEST_F(IconWriterTest, ReplaceOverNewerAndBrokenRecords) {
    store.addIcon(request());
    test::writeFile(folder() / "icon.json", R"({"schema": 2, "title": "From the future"})");
    // Taken after the newer record was written, so the comparison covers that record as well as
    // the image.
    auto before = contents(folder());
    auto arguments = request();
    arguments.replace = true;
    StoreError error = storeError([&] { store.addIcon(arguments); });
    EXPECT_EQ(error.kind(), StoreError::Kind::newerSchema);
    EXPECT_EQ(error.schema(), 2);
    EXPECT_EQ(contents(folder()), before);
    // The refused change left the caller's image in place, which is why the same request can be
    // used again below.
    EXPECT_TRUE(fs::exists(arguments.image));

    test::writeFile(folder() / "icon.json", "{ broken");
    arguments.created = at(1'600'000'000);
    IconSnapshot icon = store.addIcon(arguments);
    // The broken record cannot supply an earlier creation time, so the one in the request is used,
    // here even an earlier date than the first icon's.
    EXPECT_EQ(icon.icon.created, at(1'600'000'000));
    EXPECT_EQ(store.readIcon("set-001", "sun"), icon);
}

TEST_F(IconWriterTest, ReplaceImageOnlyWhenUnchanged) {
    IconSnapshot icon = store.addIcon(request());
    test::writeFile(folder() / "raw.png", "old raw");
    // The stamp as a fitting job would remember it when it starts working on the image.
    std::optional<FileStamp> taken = icon.stamp;
    ASSERT_TRUE(taken);

    // Another writer replaces the image meanwhile (a different size, so the stamp differs).
    store.addIcon([&] {
        // The new image holds "image a newer sun", 17 bytes against the 11 of "image a sun". The
        // stamps differ by size even if both files were written within one tick of the file
        // system's clock.
        auto arguments = request("sun", "a newer sun");
        arguments.replace = true;
        arguments.raw = image("newer-raw.png", "newer raw");
        return arguments;
    }());
    auto before = contents(folder());
    fs::path fitted = image("fitted.png", "fitted");
    fs::path fittedRaw = image("fitted-raw.png", "fitted raw");
    EXPECT_EQ(errorMessage([&] {
                  store.replaceImage("set-001", "sun", fitted, fittedRaw, ImageInfo{512, 512, true}, taken);
              }),
              "Icon set-001/sun changed while it was being fitted; it was kept");
    EXPECT_EQ(contents(folder()), before);
    // The refused swap must leave both fitted files to the caller; they are used again for the
    // swap that succeeds.
    EXPECT_TRUE(fs::exists(fitted));
    EXPECT_TRUE(fs::exists(fittedRaw));
    EXPECT_EQ(errorMessage([&] {
                  // No stamp means that no image is expected, not that the check is waived, so it
                  // is refused as long as an image exists.
                  store.replaceImage("set-001", "sun", fitted, fittedRaw, ImageInfo{512, 512, true}, std::nullopt);
              }),
              "Icon set-001/sun changed while it was being fitted; it was kept");

    IconSnapshot current = store.readIcon("set-001", "sun");
    IconSnapshot swapped =
        store.replaceImage("set-001", "sun", fitted, fittedRaw, ImageInfo{512, 512, true}, current.stamp);
    EXPECT_EQ(test::readFile(folder() / "icon.png"), "fitted");
    EXPECT_EQ(test::readFile(folder() / "raw.png"), "fitted raw");
    EXPECT_EQ(swapped.icon.image, (ImageInfo{512, 512, true}));
    EXPECT_EQ(swapped.stamp, FileStamp::of(folder() / "icon.png"));
    // Apart from the image's size and alpha, a swap leaves the record as it was: prompt, title,
    // fixes and times stay.
    Icon expected = current.icon;
    expected.image = ImageInfo{512, 512, true};
    EXPECT_EQ(store.readIcon("set-001", "sun").icon, expected);

    // No stamp fits an icon without an image.
    fs::remove(folder() / "icon.png");
    // Now the image is really missing, so an absent stamp matches and the swap goes through.
    IconSnapshot noImage = store.replaceImage("set-001", "sun", image("again.png", "again"),
                                              image("again-raw.png", "r"), ImageInfo{1, 1, false}, std::nullopt);
    EXPECT_EQ(test::readFile(folder() / "icon.png"), "again");
    EXPECT_TRUE(noImage.stamp);
}

TEST_F(IconWriterTest, AlphaAndFixAttempts) {
    store.addIcon(request());
    EXPECT_TRUE(store.setAlpha("set-001", "sun", true).icon.image.alpha);
    EXPECT_TRUE(store.readIcon("set-001", "sun").icon.image.alpha);

    // An empty list adds nothing and must not turn the absent value into an empty list. The file
    // goes on saying null, which the search in the text checks.
    IconSnapshot unchanged = store.addFixAttempts("set-001", "sun", {});
    EXPECT_FALSE(unchanged.icon.fixAttempts);
    EXPECT_NE(test::readFile(folder() / "icon.json").find("\"fixAttempts\": null"), std::string::npos);
    std::vector<FixAttempt> two{FixAttempt{FixAttempt::Kind::transparencyEdit, false, 3},
                                FixAttempt{FixAttempt::Kind::cutout, true, 0.5}};
    EXPECT_EQ(store.addFixAttempts("set-001", "sun", two).icon.fixAttempts, two);
    EXPECT_EQ(store.readIcon("set-001", "sun").icon.fixAttempts, two);
    EXPECT_EQ(errorMessage([&] { store.setAlpha("set-001", "moon", true); }),
              "Icon set-001/moon not found at " + (folder("moon") / "icon.json").string());
}

TEST_F(IconWriterTest, AFailedChangeLeavesNothingBehindAndKeepsTheCallersFiles) {
    auto first = request();
    first.raw = image("first-raw.png", "first raw");
    store.addIcon(first);
    // One stamp serves the whole test: each attempt fails and leaves the image alone, so it still
    // matches when the swap is tried. The swap therefore fails for lack of space and not because
    // of a stale stamp.
    std::optional<FileStamp> stamp = store.readIcon("set-001", "sun").stamp;
    auto before = contents(folder());

    struct Case {
        const char* name;
        std::function<void(const fs::path& image, const fs::path& raw)> change;
    };
    // Three ways of writing images are tried: into a new folder, over an existing icon, and as a
    // swap of the images alone. Each gets the same pair of caller's files.
    const std::vector<Case> cases = {
        {"new icon",
         [&](const fs::path& picture, const fs::path& raw) {
             auto arguments = request("moon");
             arguments.image = picture;
             arguments.raw = raw;
             store.addIcon(arguments);
         }},
        {"refinement in place",
         [&](const fs::path& picture, const fs::path& raw) {
             auto arguments = request("sun", "warmer");
             arguments.image = picture;
             arguments.raw = raw;
             arguments.refs = {IconRef::iconRef("set-001", "sun")};
             arguments.replace = true;
             store.addIcon(arguments);
         }},
        {"image swap",
         [&](const fs::path& picture, const fs::path& raw) {
             store.replaceImage("set-001", "sun", picture, raw, ImageInfo{512, 512, true}, stamp);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path picture = image("new.png", "new image");
        fs::path raw = image("new-raw.png", "new raw");
        {
            // The caller's files on another volume than a full project: they cannot be moved in.
            OtherVolume full(true);
            StoreError error = storeError([&] { c.change(picture, raw); });
            EXPECT_EQ(error.kind(), StoreError::Kind::io);
            // The system's own reason has to come through to the message, so the user learns that
            // the disk is full.
            EXPECT_NE(error.message().find("(No space left on device, errno 28)"), std::string::npos) << error.message();
        }
        // After the failure four things are checked: the old icon is unaltered, no new icon has
        // appeared, no hidden staging entry remains in the set, and the caller still has both
        // files with their bytes.
        EXPECT_EQ(contents(folder()), before);
        EXPECT_FALSE(fs::exists(folder("moon")));
        EXPECT_EQ(hidden(setDir()), std::vector<std::string>{});
        EXPECT_EQ(test::readFile(picture), "new image");
        EXPECT_EQ(test::readFile(raw), "new raw");
    }

    // A change that fails under the lock takes its stage away at once too.
    test::writeFile(store.setDir("set-002") / "notes.txt", "not a set");
    // This failure has nothing to do with the disk: the images can be staged, and only then does
    // the set turn out not to exist.
    auto elsewhere = request("moon");
    elsewhere.set = "set-002";
    EXPECT_EQ(errorMessage([&] { store.addIcon(elsewhere); }), "Set set-002 does not exist");
    EXPECT_EQ(hidden(store.setDir("set-002")), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(elsewhere.image));
}

TEST_F(IconWriterTest, FromAnotherVolumeTheImagesAreCopiedAndTheCallersFilesGoOnceCommitted) {
    auto arguments = request();
    arguments.raw = image("raw.png", "raw");
    arguments.original = image("original.png", "original");
    {
        // Linking fails but writing works, so the images have to be copied in.
        OtherVolume other(false);
        store.addIcon(arguments);
    }
    EXPECT_EQ(test::readFile(folder() / "icon.png"), "image a sun");
    EXPECT_EQ(test::readFile(folder() / "raw.png"), "raw");
    EXPECT_EQ(test::readFile(folder() / "original.png"), "original");
    // A single link means that the stored image is a file of its own and shares nothing with the
    // caller's.
    EXPECT_EQ(fs::hard_link_count(folder() / "icon.png"), 1u);
    // After a copy the sources would still be there on their own; the store has to remove them
    // explicitly once the commit is done.
    for (const auto& source : {arguments.image, *arguments.raw, *arguments.original}) {
        EXPECT_FALSE(fs::exists(source)) << source;
    }
    EXPECT_EQ(hidden(setDir()), std::vector<std::string>{});
}

TEST_F(IconWriterTest, AFileOfTheIconHandedInAsTheCallersStaysWithTheIcon) {
    auto first = request();
    first.raw = image("raw.png", "first raw");
    IconSnapshot icon = store.addIcon(first);
    // The icon's own raw image handed back as the raw of a new fit: it is kept, not removed.
    store.replaceImage("set-001", "sun", image("fitted.png", "fitted"), folder() / "raw.png", ImageInfo{512, 512, true},
                       icon.stamp);
    EXPECT_EQ(test::readFile(folder() / "icon.png"), "fitted");
    // Here the source and the destination are the same file. Clearing away the caller's files
    // after the commit would delete the icon's own raw image, so the store has to recognise this
    // case.
    EXPECT_EQ(test::readFile(folder() / "raw.png"), "first raw");
    EXPECT_EQ(hidden(folder()), std::vector<std::string>{});
}

TEST_F(IconWriterTest, EachChangeFlushesOnce) {
    store.addIcon(request("base"));
    struct Case {
        const char* name;
        std::function<void()> change;
        std::uint64_t flushes;
    };
    // The cases build on each other and must keep their order: the first makes the icon, the next
    // three change it, the copy becomes sun-copy, and the removal takes that copy away again.
    const std::vector<Case> cases = {
        {"new icon", [&] { store.addIcon(request()); }, 1},
        {"refinement in place",
         [&] {
             auto arguments = request("sun", "warmer");
             arguments.raw = image("warm-raw.png", "raw");
             arguments.replace = true;
             store.addIcon(arguments);
         },
         1},
        {"image swap",
         [&] {
             store.replaceImage("set-001", "sun", image("fit.png", "fit"), image("fit-raw.png", "fit raw"),
                                ImageInfo{512, 512, true}, store.readIcon("set-001", "sun").stamp);
         },
         1},
        {"flag", [&] { store.setFavorite("set-001", "sun", true); }, 1},
        {"copy", [&] { store.duplicateIcon("set-001", "sun", StateCoding::now()); }, 1},
        {"removal", [&] { store.deleteIcon("set-001", "sun-copy"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter only grows, so the difference around a change is what belongs to it.
        std::uint64_t before = DiskFlush::count();
        c.change();
        EXPECT_EQ(DiskFlush::count() - before, c.flushes);
    }
}

namespace {

// Held in a global because the hook is told only the name of the step. A null pointer means that
// there is nothing to do or that it has been done.
ProjectStore* meanwhile = nullptr;

// Another writer changes the icon between the staging of a change and its commit.
void changeMeanwhile(std::string_view step) {
    if (step == "stage.flushed" && meanwhile) {
        ProjectStore* other = meanwhile;
        // Cleared before the writes below, because those pass through the same steps and would
        // otherwise start this again without end.
        meanwhile = nullptr;
        // These writes run inside the first store's addIcon through a second store. They can only
        // succeed while the first does not hold the project lock at this step.
        other->setFavorite("set-001", "sun", true);
        other->setIconChat("set-001", "sun", "claude", "s-9");
    }
}

} // namespace

TEST_F(IconWriterTest, AChangeStagedBeforeAnotherWriterCommittedIsMadeAgainUnderTheLock) {
    auto first = request("sun", "first prompt");
    store.addIcon(first);
    ProjectStore other(dir.path(), 0.3);
    meanwhile = &other;
    StepHook::set(changeMeanwhile);
    auto again = request("sun", "warmer");
    again.replace = true;
    again.refs = {IconRef::iconRef("set-001", "sun")};
    Icon icon = store.addIcon(again).icon;
    // The hook is taken away before the checks, so it cannot reach into later operations or other
    // tests.
    StepHook::set(nullptr);
    EXPECT_EQ(meanwhile, nullptr) << "the other writer never ran";
    // Nothing the other writer did is lost, and the refinement is there.
    EXPECT_TRUE(icon.favorite);
    EXPECT_EQ(icon.chat, (std::map<std::string, std::string>{{"claude", "s-9"}}));
    // The change was prepared twice, first against the old record and then against the new one,
    // yet its prompt must appear only once among the fixes.
    EXPECT_EQ(icon.fixes, (std::vector<std::string>{"warmer"}));
    EXPECT_EQ(store.readIcon("set-001", "sun").icon, icon);
    EXPECT_EQ(test::readFile(folder() / "icon.png"), "image warmer");
}

// The same on a real second volume: a small file system of its own, full, as the project's.
// Mounting needs root and a mount namespace of the test's own; elsewhere the test is skipped.
TEST(IconWriterVolumes, AFullProjectVolumeFailsAReplaceWithoutTakingTheCallersFiles) {
    test::TempDir dir;
    const fs::path volume = dir / "volume";
    fs::create_directories(volume);
    // The order matters: first a mount namespace of its own, then private propagation for the
    // whole tree so that the new mount does not reach the host, then the small volume. The first
    // step that fails ends the chain and skips the test.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no small volume of its own can be mounted here";
    }
    // Declared after the temporary folder and so destroyed before it: the volume is detached
    // before the folder is removed. MNT_DETACH works even while something on the volume is still
    // in use.
    struct Unmount {
        fs::path volume;
        ~Unmount() { ::umount2(volume.c_str(), MNT_DETACH); }
    } unmount{volume};
    {
        ProjectStore store(volume, 1.0);
        ASSERT_TRUE(store.create());
        ProjectStore::AddIconArguments arguments;
        arguments.set = "set-001";
        arguments.slug = "sun";
        arguments.title = "Sun";
        // The images lie in the temporary folder, outside the mounted volume, so no hard link can
        // bring them in and their bytes have to be copied.
        arguments.image = dir / "first.png";
        test::writeFile(arguments.image, "first image");
        arguments.created = StateCoding::now();
        store.addIcon(arguments);
        const fs::path sun = store.iconFolder("set-001", "sun");
        ASSERT_EQ(test::readFile(sun / "icon.png"), "first image");

        // Fill the volume.
        {
            std::ofstream filler(volume / "filler", std::ios::binary);
            std::string block(4096, 'x');
            // Each block is flushed at once, since a full disk would otherwise only show when the
            // stream's buffer is written out. The loop ends at the first write that fails.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        arguments.image = dir / "second.png";
        arguments.raw = dir / "second-raw.png";
        // Two images of 200000 bytes cannot fit now, but together they stay well below the
        // volume's 1 MiB, so they will fit once the filler is gone.
        test::writeFile(arguments.image, std::string(200000, 'i'));
        test::writeFile(*arguments.raw, std::string(200000, 'r'));
        arguments.replace = true;
        StoreError error = storeError([&] { store.addIcon(arguments); });
        EXPECT_NE(error.message().find("(No space left on device, errno 28)"), std::string::npos) << error.message();
        EXPECT_EQ(test::readFile(sun / "icon.png"), "first image");
        EXPECT_FALSE(fs::exists(sun / "raw.png"));
        // On a full volume, too, the attempt has to clear away whatever it managed to stage.
        EXPECT_EQ(hidden(store.setDir("set-001")), std::vector<std::string>{});
        EXPECT_EQ(fs::file_size(arguments.image), 200000u);
        EXPECT_EQ(fs::file_size(*arguments.raw), 200000u);

        // With room again the same change goes through, and only then the caller's files go.
        fs::remove(volume / "filler");
        // The very same request is repeated, which is possible only because the failure left both
        // of the caller's files intact.
        store.addIcon(arguments);
        EXPECT_EQ(fs::file_size(sun / "raw.png"), 200000u);
        EXPECT_FALSE(fs::exists(arguments.image));
    }
}

namespace {

// The hidden entries the set folder held at the moment a step of the change was reached.
std::vector<std::string> hiddenAtCommit;
// Tells the hook which set folder to look into, as it receives nothing but the step's name.
fs::path watchedSet;

void noteHiddenAtCommit(std::string_view step) {
    // This step is reached while the change is being carried out, when the mark has to exist
    // already.
    if (step == "commit.made") {
        hiddenAtCommit = hidden(watchedSet);
    }
}

} // namespace

TEST_F(IconWriterTest, AChangeCarriedOutInPlaceIsMarkedBesideItsIconUntilItIsDone) {
    store.addIcon(request());
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"refinement in place",
         [&] {
             auto arguments = request("sun", "warmer");
             arguments.replace = true;
             store.addIcon(arguments);
         }},
        {"image swap",
         [&] {
             store.replaceImage("set-001", "sun", image("fit.png", "fit"), image("fit-raw.png", "fit raw"),
                                ImageInfo{512, 512, true}, store.readIcon("set-001", "sun").stamp);
         }},
    };
    watchedSet = setDir();
    StepHook::set(noteHiddenAtCommit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a step never reached fails the check instead of passing
        // with the names of the case before.
        hiddenAtCommit.clear();
        c.change();
        // The mark lies beside the icon's folder and carries its slug, so someone listing the set
        // can see that sun is in the middle of a change. Once the change is done it must be gone.
        EXPECT_EQ(hiddenAtCommit, std::vector<std::string>{".sun.commit"});
        EXPECT_EQ(hidden(setDir()), std::vector<std::string>{});
    }
    StepHook::set(nullptr);
}

TEST_F(IconWriterTest, AListingFinishesAMarkedChangeAndClearsAStaleMark) {
    IconSnapshot old = store.addIcon(request("sun", "v1"));
    store.addIcon(request("moon", "moon"));
    struct Case {
        const char* name;
        bool committed; // the writer died after its commit, having moved the image, not the record
    };
    // The order matters here as well: the second case starts from the icon the first one finished,
    // so it reads the prompt to expect from the store, by then "v2".
    for (const Case& c : {Case{"a writer that died after committing", true},
                          Case{"a writer that died before committing", false}}) {
        SCOPED_TRACE(c.name);
        std::string prompt = c.committed ? "v2" : store.readIcon("set-001", "sun").icon.prompt;
        fs::create_directories(setDir() / ".sun.commit");
        // Rebuilds by hand what a writer leaves when it dies halfway: the new record waits in
        // .commit, while the new image already stands beside the old record. The listing has to
        // move the record into place. Without a .commit folder there is nothing to finish, and
        // only the mark has to go.
        if (c.committed) {
            Icon changed = old.icon;
            changed.prompt = "v2";
            fs::create_directories(folder() / ".commit");
            test::writeFile(folder() / ".commit" / "icon.json", StateCoding::encode(changed.toJSON()));
            test::writeFile(folder() / "icon.png", "image v2");
        }

        // The file system's coarse clock moves on, so the set reads as settled.
        std::this_thread::sleep_for(30ms);
        ProjectStore reader(dir.path(), 5.0);
        std::vector<IconSnapshot> icons = reader.readIcons("set-001");
        ASSERT_EQ(icons.size(), 2u);
        // The test is not about the order of the two icons, so it picks sun from either place.
        const IconSnapshot& sun = icons[0].icon.slug == "sun" ? icons[0] : icons[1];
        EXPECT_EQ(sun.icon.prompt, prompt);
        EXPECT_EQ(sun.stamp, FileStamp::of(folder() / "icon.png"));
        EXPECT_FALSE(fs::exists(folder() / ".commit"));
        EXPECT_EQ(hidden(setDir()), std::vector<std::string>{});
        EXPECT_EQ(hidden(folder()), std::vector<std::string>{});
    }
}

TEST_F(IconWriterTest, TheStoreCheckClearsTheMarkOfAChangeWhoseIconIsGone) {
    store.addIcon(request());
    // No icon named "gone" exists, so no change can be finished for it; the other mark belongs to
    // an icon that is there but has no change waiting. Both have to be cleared.
    fs::create_directories(setDir() / ".gone.commit");
    fs::create_directories(setDir() / ".sun.commit");
    ProjectStore next(dir.path(), 5.0);
    RecoveryReport report = next.recover();
    // Clearing marks left over like these is ordinary work and is not reported as a problem.
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(hidden(setDir()), std::vector<std::string>{});
}

namespace {

// Widens the moment in which an icon's new image stands beside its old record.
void slowBetweenImageAndRecord(std::string_view step) {
    // At this step the new image is in place and the record is not yet. The pause of 2 ms makes it
    // likely that a listing falls into that moment.
    if (step == "commit.icon.png") {
        std::this_thread::sleep_for(2ms);
    }
}

} // namespace

TEST_F(IconWriterTest, AListingNeverPairsARecordWithAnotherVersionsImage) {
    // Version n of the icon: the prompt "v<n>" and an image of n bytes.
    auto version = [&](int n) {
        auto arguments = request("sun", "v" + std::to_string(n));
        // The size of the image is the version number, so record and image can be compared by
        // themselves: prompt "v7" belongs to a stamp of 7 bytes, and any other size means two
        // versions were mixed.
        arguments.image = image("sun-v" + std::to_string(n) + ".png", std::string(static_cast<std::size_t>(n), 'x'));
        arguments.replace = true;
        return arguments;
    };
    store.addIcon(version(1));
    store.addIcon(request("moon", "moon"));
    std::vector<ProjectStore::AddIconArguments> versions;
    // All requests are made before the writer starts, since building them uses the fixture's
    // counter and files, which the threads should not share.
    for (int n = 2; n <= 30; ++n) {
        versions.push_back(version(n));
    }
    StepHook::set(slowBetweenImageAndRecord);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The writer has a store of its own, as another process would, so the two sides meet only
        // through the files and the lock. The long timeouts keep either from giving up under the
        // constant traffic.
        ProjectStore other(dir.path(), 5.0);
        for (const auto& arguments : versions) {
            other.addIcon(arguments);
        }
        done = true;
    });
    ProjectStore reader(dir.path(), 5.0);
    int listings = 0;
    while (!done) {
        for (const auto& icon : reader.readIcons("set-001")) {
            if (icon.icon.slug == "sun") {
                ASSERT_TRUE(icon.stamp);
                EXPECT_EQ(icon.icon.prompt, "v" + std::to_string(icon.stamp->size));
            }
        }
        ++listings;
    }
    // The writer still passes through the hook until it ends, so the hook is removed only after
    // the join.
    writer.join();
    StepHook::set(nullptr);
    // Guards against a run in which the writer finished before the first listing and nothing was
    // compared.
    EXPECT_GT(listings, 0);
    EXPECT_EQ(reader.readIcon("set-001", "sun").icon.prompt, "v30");
}
