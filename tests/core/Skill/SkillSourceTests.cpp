/*
 * Checks how a design skill is named, stored, found on disk and turned into prompt text. Stored
 * forms and folder listings go through SkillSource and come back as DesignSkill values, while load
 * joins the instructions, design text and chosen skill and reports a fallback reason when it has
 * to use the adaptive skill instead. Most tests walk a table of inputs and expected results. Those
 * that need files build them in a TempDir first, so the expected paths and messages are derived
 * from that folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Skill/SkillSource.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

TEST(SkillSourceTests, BuiltInChoicesAndStyles) {
    const auto& builtIn = DesignSkill::builtIn();
    // A fatal check, since the lines below index up to 9. The ten entries are adaptive, none and
    // the eight styles, so style number i sits at index i + 2.
    ASSERT_EQ(builtIn.size(), 10u);
    EXPECT_EQ(builtIn[0], DesignSkill::adaptive());
    EXPECT_EQ(builtIn[1], DesignSkill::none());
    EXPECT_EQ(builtIn[2].id(), "style:soft-3d-object");
    EXPECT_EQ(builtIn[9].id(), "style:scene-and-collage");

    struct Case {
        DesignStyle::Case style;
        const char* slug;
        const char* name;
        const char* shortName;
    };
    // Rows must stay in the order of DesignStyle::allCases(), because the loop pairs the two by
    // index. The short name can't be derived from the full name: "Glass and chrome" becomes
    // "Glass", but "Mono mark" stays whole.
    const Case cases[] = {
        {DesignStyle::Case::soft3DObject, "soft-3d-object", "Soft 3D object", "Soft 3D"},
        {DesignStyle::Case::glassAndChrome, "glass-and-chrome", "Glass and chrome", "Glass"},
        {DesignStyle::Case::lettermarkAndWordmark, "lettermark-and-wordmark", "Lettermark and wordmark", "Lettermark"},
        {DesignStyle::Case::monoMark, "mono-mark", "Mono mark", "Mono mark"},
        {DesignStyle::Case::mascot, "mascot", "Mascot", "Mascot"},
        {DesignStyle::Case::hardwareAndSkeuomorph, "hardware-and-skeuomorph", "Hardware and skeuomorph", "Hardware"},
        {DesignStyle::Case::systemGlyph, "system-glyph", "System glyph", "Glyph"},
        {DesignStyle::Case::sceneAndCollage, "scene-and-collage", "Scene and collage", "Scene"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const DesignStyle style = DesignStyle::allCases()[i];
        EXPECT_EQ(style, DesignStyle(cases[i].style));
        EXPECT_EQ(style.slug(), cases[i].slug);
        EXPECT_EQ(style.fileName(), std::string(cases[i].slug) + ".md");
        EXPECT_EQ(style.name(), cases[i].name);
        EXPECT_EQ(style.shortName(), cases[i].shortName);
        EXPECT_EQ(DesignStyle::fromSlug(cases[i].slug), style);
        EXPECT_EQ(DesignSkill::style(style).name(), cases[i].name);
    }
    // Slugs match by exact case, so the display name "Mascot" is not accepted for "mascot".
    EXPECT_EQ(DesignStyle::fromSlug("Mascot"), std::nullopt);
    EXPECT_EQ(DesignSkill::adaptive().name(), "Adaptive");
    EXPECT_EQ(DesignSkill::none().name(), "None");
    // The folder and only the last extension are dropped, so the dot in "My style.v2" survives.
    EXPECT_EQ(DesignSkill::file("/a/My style.v2.md").name(), "My style.v2");
    EXPECT_EQ(DesignSkill::file("/a/b.md").path(), "/a/b.md");
    EXPECT_EQ(DesignSkill::adaptive().path(), std::nullopt);
}

TEST(SkillSourceTests, StoredFormRoundTripsAndFallsBackToAdaptive) {
    test::TempDir dir;
    test::writeFile(dir / "mine.md", "# Mine\n");
    // A folder with a skill's extension shows that the name alone is not enough for a stored path
    // to be accepted.
    fs::create_directory(dir / "folder.md");
    const std::string file = (dir / "mine.md").string();

    // The round trip holds for adaptive too, although it is stored as nothing: stored gives
    // nullopt, and skill reads nullopt back as adaptive.
    for (const DesignSkill& skill : DesignSkill::builtIn()) {
        EXPECT_EQ(SkillSource::skill(SkillSource::stored(skill)), skill) << skill.id();
    }
    EXPECT_EQ(SkillSource::stored(DesignSkill::adaptive()), std::nullopt);
    EXPECT_EQ(SkillSource::stored(DesignSkill::none()), "none");
    EXPECT_EQ(SkillSource::stored(DesignSkill::style(DesignStyle::Case::mascot)), "style:mascot");
    EXPECT_EQ(SkillSource::stored(DesignSkill::file(file)), file);

    struct Case {
        std::optional<std::string> stored;
        DesignSkill expected;
    };
    // Whatever can't be resolved becomes adaptive instead of an error. That covers a style id in
    // the wrong case, an unknown style, a slug without its "style:" prefix, a folder, a file that
    // is gone, the relative path "mine.md" and an empty string. The file row works only because
    // mine.md was written above.
    const Case cases[] = {
        {std::nullopt, DesignSkill::adaptive()},
        {"adaptive", DesignSkill::adaptive()},
        {"none", DesignSkill::none()},
        {"style:mono-mark", DesignSkill::style(DesignStyle::Case::monoMark)},
        {"style:Mono-Mark", DesignSkill::adaptive()},
        {"style:watercolour", DesignSkill::adaptive()},
        {"mono-mark", DesignSkill::adaptive()},
        {file, DesignSkill::file(file)},
        {(dir / "folder.md").string(), DesignSkill::adaptive()},
        {(dir / "gone.md").string(), DesignSkill::adaptive()},
        {"mine.md", DesignSkill::adaptive()},
        {"", DesignSkill::adaptive()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkillSource::skill(c.stored), c.expected) << c.stored.value_or("(nothing)");
    }
}

TEST(SkillSourceTests, ListsUserSkillsAfterTheBuiltInsSorted) {
    test::TempDir dir;
    // Of these, .hidden.md, x.txt, notes.markdown and README must not be listed, while C.MD must
    // be, so the extension is compared without regard to case. The pair bold.md and Bold.md needs
    // a file system that tells case apart.
    for (const char* name : {"b.md", "A.md", "C.MD", ".hidden.md", "x.txt", "notes.markdown", "README", "item 10.md",
                             "item 9.md", "bold.md", "Bold.md"}) {
        test::writeFile(dir / name, "text");
    }
    fs::create_directory(dir / "dir.md");
    // The link's own name decides the listing: linked.md counts although its target is a .txt
    // file. A link to nothing, like the folder dir.md, is left out.
    test::writeFile(dir / "target.txt", "linked");
    fs::create_symlink(dir / "target.txt", dir / "linked.md");
    fs::create_symlink(dir / "nowhere", dir / "dangling.md");

    const auto skills = SkillSource::skills(dir.path());
    std::vector<std::string> names;
    // The ten built-ins come first, so the user's own skills start at index 10.
    for (std::size_t i = 10; i < skills.size(); ++i) {
        names.push_back(skills[i].name());
        EXPECT_EQ(skills[i].fileURL().parent_path(), dir.path());
    }
    // Order ignores case and compares digits as numbers, so "item 9" precedes "item 10", which a
    // plain byte comparison would reverse. Names that differ only in case still need a fixed
    // order, with "Bold" before "bold".
    const std::vector<std::string> expected{"A", "b", "Bold", "bold", "C", "item 9", "item 10", "linked"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(std::equal(DesignSkill::builtIn().begin(), DesignSkill::builtIn().end(), skills.begin()));

    // A folder that doesn't exist yields the built-ins alone and no error.
    EXPECT_EQ(SkillSource::skills(dir / "missing"), DesignSkill::builtIn());

    // A link to the folder lists the same files under the link's path.
    fs::create_directory_symlink(dir.path(), dir / "via");
    const auto viaLink = SkillSource::skills(dir / "via");
    ASSERT_EQ(viaLink.size(), skills.size());
    EXPECT_EQ(viaLink[10].fileURL(), dir / "via" / "A.md");
}

TEST(SkillSourceTests, CreatesTheSkillsFolderOrSaysWhyNot) {
    test::TempDir dir;
    SkillSource::createFolder(dir / "a" / "b" / "Skills");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "Skills"));
    // Creating a folder that already exists must succeed quietly, as an exception here would fail
    // the test.
    SkillSource::createFolder(dir / "a" / "b" / "Skills");

    // A plain file in the middle of the path makes creation fail whatever rights the test runs
    // with.
    test::writeFile(dir / "file", "x");
    try {
        SkillSource::createFolder(dir / "file" / "Skills");
        FAIL() << "created a folder inside a file";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::io);
        EXPECT_TRUE(error.message().starts_with("Cannot create " + (dir / "file" / "Skills").string() + ": "))
            << error.message();
    }
    // XDG_DATA_HOME wins over HOME when both are given. With HOME alone, .local/share is put below
    // it.
    EXPECT_EQ(SkillSource::defaultFolder({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}),
              fs::path("/data/Korvanta/Skills"));
    EXPECT_EQ(SkillSource::defaultFolder({{"HOME", "/home/u"}}), fs::path("/home/u/.local/share/Korvanta/Skills"));
}

TEST(SkillSourceTests, StripsFrontMatter) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Front matter is removed only if the first line is "---" after trimming and a later line
    // closes it; otherwise the text comes back unchanged, as with the lone "---". In a stripped
    // body each kind of line break becomes \n: CRLF, CR, \v, \f and the UTF-8 forms of U+0085,
    // U+2028 and U+2029. A blank line after the closing marker is kept. The literals are split
    // after \x85, \xA8 and \xA9 because the next letter would otherwise be read as another hex
    // digit.
    const Case cases[] = {
        {"---\nname: x\n---", ""},
        {"---\nname: x\n---\n", ""},
        {"---\nname: x\n---\nfirst\r\nsecond", "first\nsecond"},
        {"---\r\nname: x\r\n---\r\nbody\rmore", "body\nmore"},
        {"  ---  \nname: x\n\t---\nbody", "body"},
        {"---\nname: x\nbody", "---\nname: x\nbody"},
        {"---", "---"},
        {"# Title\n---\nx\n---\n", "# Title\n---\nx\n---\n"},
        {"", ""},
        {"---\na\n---\nb\xC2\x85" "c\xE2\x80\xA8" "d\xE2\x80\xA9" "e\vf\fg", "b\nc\nd\ne\nf\ng"},
        {"---\n---\n\nbody\n", "\nbody\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkillSource::strippingFrontmatter(c.text), c.expected) << c.text;
    }
}

// Only the mascot style is present, so asking for another one exercises the missing style
// fallback. The stray spaces and newlines around the texts show what composing trims.
SkillSource::Texts sampleTexts() {
    SkillSource::Texts texts;
    texts.instructions = "Run {{KORVANTA_CLI}} status.\nBuild guide: {{KORVANTA_BUILD}}\n\n";
    texts.design = "\nDesign well.\n";
    texts.adaptive = "Pick a style from {{KORVANTA_STYLES}}.";
    texts.styles.emplace(DesignStyle::Case::mascot, "  Draw a mascot.\n\n");
    return texts;
}

TEST(SkillSourceTests, LoadsEveryChoiceAndFallsBackWithAReason) {
    test::TempDir dir;
    test::writeFile(dir / "mine.md", "---\nname: mine\n---\nMy own rules.\r\nSecond line.\n");
    test::writeFile(dir / "front.md", "---\nname: only front matter\n---\n");
    // Whitespace left after the front matter counts as empty, just like no text at all in
    // front.md.
    test::writeFile(dir / "blank.md", "---\nx: y\n---\n \n\t\n");
    test::writeFile(dir / "open.md", "---\nunclosed front matter\nrules");
    // A lone E9 byte at the end is not valid UTF-8, so reading must fail even though the file
    // exists.
    test::writeFile(dir / "latin1.md", "caf\xE9");
    fs::create_directory(dir / "folder.md");
    const SkillSource::Texts texts = sampleTexts();
    // The space forces shell quotes around the command, which head below spells out.
    const std::string cli = "/opt/my tools/korvanta";
    const std::string styles = "/home/u/.claude/skills/korvanta/styles";
    const std::string build = "/home/u/.claude/skills/korvanta/build.md";
    // The instructions without their two trailing newlines. Composing trims the base and then puts
    // one blank line before each section.
    const std::string head = "Run '/opt/my tools/korvanta' status.\nBuild guide: " + build;
    const std::string adaptiveText = head + "\n\nDesign well.\n\nPick a style from " + styles + ".\n";

    struct Case {
        DesignSkill skill;
        DesignSkill used;
        std::string text;
        std::optional<std::string> fallback;
    };
    const std::string path = (dir / "mine.md").string();
    // With none, no section is added, so the instructions keep their own trailing newlines and the
    // design text is left out. The file open.md has no closing marker, so its "---" line stays in
    // the prompt and no fallback is reported. The other unusable files give the adaptive prompt
    // with a reason that tells missing, empty and unreadable apart.
    const Case cases[] = {
        {DesignSkill::adaptive(), DesignSkill::adaptive(), adaptiveText, std::nullopt},
        {DesignSkill::none(), DesignSkill::none(),
         "Run '/opt/my tools/korvanta' status.\nBuild guide: " + build + "\n\n", std::nullopt},
        {DesignSkill::style(DesignStyle::Case::mascot), DesignSkill::style(DesignStyle::Case::mascot),
         head + "\n\nDesign well.\n\nDraw a mascot.\n", std::nullopt},
        {DesignSkill::style(DesignStyle::Case::monoMark), DesignSkill::adaptive(), adaptiveText,
         "The Mono mark style is missing"},
        {DesignSkill::file(path), DesignSkill::file(path),
         head + "\n\nDesign well.\n\nMy own rules.\nSecond line.\n", std::nullopt},
        {DesignSkill::file(dir / "open.md"), DesignSkill::file(dir / "open.md"),
         head + "\n\nDesign well.\n\n---\nunclosed front matter\nrules\n", std::nullopt},
        {DesignSkill::file(dir / "gone.md"), DesignSkill::adaptive(), adaptiveText,
         (dir / "gone.md").string() + " is missing"},
        {DesignSkill::file(dir / "front.md"), DesignSkill::adaptive(), adaptiveText,
         (dir / "front.md").string() + " is empty"},
        {DesignSkill::file(dir / "blank.md"), DesignSkill::adaptive(), adaptiveText,
         (dir / "blank.md").string() + " is empty"},
        {DesignSkill::file(dir / "folder.md"), DesignSkill::adaptive(), adaptiveText,
         "Cannot read " + (dir / "folder.md").string() + ": Is a directory"},
        {DesignSkill::file(dir / "latin1.md"), DesignSkill::adaptive(), adaptiveText,
         "Cannot read " + (dir / "latin1.md").string() + ": Invalid or incomplete multibyte or wide character"},
    };
    // The skill in the prompt is the one really used, which differs from c.skill exactly in the
    // rows that carry a fallback reason.
    for (const Case& c : cases) {
        const SkillSource::Loaded loaded = SkillSource::load(c.skill, texts, cli, styles, build);
        EXPECT_EQ(loaded.prompt.skill, c.used) << c.skill.id();
        EXPECT_EQ(loaded.prompt.text, c.text) << c.skill.id();
        EXPECT_EQ(loaded.fallback, c.fallback) << c.skill.id();
    }
}

} // namespace
} // namespace korvanta
