/*
 * Checks the text side of the skill: joining sections, filling placeholders, quoting for the
 * shell, reading the bundled texts and choosing the command that the skill tells an agent to run.
 * Some tests use the real bundle beside the test program, and others swap SkillText::lookup for a
 * folder of their own through BundleOverride, so that files can be removed or damaged. The real
 * texts are also held to rules about their size and about where placeholders may stand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.hpp"
#include "core/Base/CoreResources.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// Points the skill texts at a bundle folder of the test's own while it lives.
class BundleOverride {
public:
    // The lambda captures nothing and finds its folder through a static, so the path is shared by
    // all instances. Two overrides must not live at once, as the second would redirect the first.
    // The path is set before the lookup is swapped, so the new lookup never sees an old folder.
    explicit BundleOverride(fs::path bundle) {
        folder() = std::move(bundle);
        saved_ = SkillText::lookup;
        SkillText::lookup = [](std::string_view name, std::optional<std::string_view> extension)
            -> std::optional<fs::path> {
            std::string file(name);
            if (extension) {
                file += "." + std::string(*extension);
            }
            fs::path path = folder() / file;
            std::error_code error;
            // The error_code form keeps exists from throwing; a path that can't be checked is
            // reported as not found.
            return fs::exists(path, error) ? std::optional<fs::path>(path) : std::nullopt;
        };
    }
    // Restoring in the destructor also covers a test that leaves early through a fatal check or an
    // exception.
    ~BundleOverride() { SkillText::lookup = saved_; }

private:
    static fs::path& folder() {
        static fs::path path;
        return path;
    }
    SkillText::Lookup saved_;
};

// Each text is short and distinct, so a test can tell from the result which file was read. The
// style files are named by fileName(), the same names the reader has to look up.
void writeBundle(const fs::path& bundle) {
    fs::create_directories(bundle / "Styles");
    test::writeFile(bundle / "Instructions.md", "Run {{KORVANTA_CLI}} status.\n");
    test::writeFile(bundle / "Design.md", "Design.\n");
    test::writeFile(bundle / "Adaptive.md", "Read {{KORVANTA_STYLES}}.\n");
    test::writeFile(bundle / "Build.md", "Build with {{KORVANTA_CLI}}; guide {{KORVANTA_BUILD}}.\n");
    for (DesignStyle style : DesignStyle::allCases()) {
        test::writeFile(bundle / "Styles" / style.fileName(), "Style " + std::string(style.name()) + ".\n");
    }
}

TEST(SkillTextRenderTests, ComposesSections) {
    using Sections = std::vector<std::optional<std::string>>;
    struct Case {
        const char* base;
        Sections sections;
        const char* expected;
    };
    // The base is trimmed only when a section is really added; with none, or only blank ones, it
    // comes back untouched. Sections are trimmed at both ends, set off by one blank line, and the
    // result ends in one newline. Unicode spaces count too: the base ending in U+00A0 and U+2028
    // becomes plain "Base". An empty base still gets the blank line, hence "\n\nonly\n".
    const Case cases[] = {
        {"Base\n\n", {}, "Base\n\n"},
        {"Base\n\n", {std::nullopt, " \n\t", ""}, "Base\n\n"},
        {"Base \n\n\n", {"\n Section \n"}, "Base\n\nSection\n"},
        {"Base", {"one", std::nullopt, "  two  \n"}, "Base\n\none\n\ntwo\n"},
        {"Base\xC2\xA0\xE2\x80\xA8", {"x"}, "Base\n\nx\n"},
        {"", {"only"}, "\n\nonly\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkillText::compose(c.base, c.sections), c.expected) << c.base;
    }
}

TEST(SkillTextRenderTests, RendersPlaceholders) {
    struct Case {
        const char* text;
        const char* cli;
        const char* styles;
        std::optional<std::string> build;
        const char* expected;
    };
    // Only the command is shell quoted; the style and build paths go in as they are, spaces
    // included. Placeholders match exactly, so lower case or a missing brace leaves the text
    // alone. Inserted values are not scanned again: a styles path that reads {{KORVANTA_CLI}}
    // stays that way in the result.
    const Case cases[] = {
        {"No placeholders here.", "/x y/korvanta", "/s", std::nullopt, "No placeholders here."},
        {"{{KORVANTA_CLI}} status; {{KORVANTA_CLI}} init", "korvanta", "/s", std::nullopt, "korvanta status; korvanta init"},
        {"{{KORVANTA_CLI}} status", "/Users/a b/korvanta", "/s", std::nullopt, "'/Users/a b/korvanta' status"},
        {"{{KORVANTA_CLI}}", "it's", "/s", std::nullopt, "'it'\\''s'"},
        {"styles in {{KORVANTA_STYLES}}/", "korvanta", "/home/a b/styles", std::nullopt, "styles in /home/a b/styles/"},
        {"guide {{KORVANTA_BUILD}}", "korvanta", "/s", "/home/a b/build.md", "guide /home/a b/build.md"},
        {"{{korvanta_cli}} {{KORVANTA_CLI}", "korvanta", "/s", std::nullopt, "{{korvanta_cli}} {{KORVANTA_CLI}"},
        {"{{KORVANTA_STYLES}}", "korvanta", "{{KORVANTA_CLI}}", std::nullopt, "{{KORVANTA_CLI}}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkillText::render(c.text, c.cli, c.styles, c.build), c.expected) << c.text;
    }

    // Without a build path the bundle's own build text is named, else the bare name.
    test::TempDir dir;
    writeBundle(dir / "bundle");
    {
        // The inner block ends this override before the next one starts, which the shared folder
        // path requires.
        BundleOverride bundle(dir / "bundle");
        EXPECT_EQ(SkillText::render("{{KORVANTA_BUILD}}", "korvanta", "/s", std::nullopt),
                  (dir / "bundle" / "Build.md").string());
    }
    {
        // Nothing was created at "empty", so the lookup finds no build text, and render falls back
        // to a bare name instead of throwing.
        BundleOverride bundle(dir / "empty");
        EXPECT_EQ(SkillText::render("see {{KORVANTA_BUILD}}", "korvanta", "/s", std::nullopt), "see build.md");
    }
}

TEST(SkillTextRenderTests, ShellQuoted) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Plain characters pass through unquoted; anything else, including a non-ASCII letter, "~" or
    // an empty string, is put in single quotes. A single quote inside closes the quoting, adds \'
    // and opens it again, so it's becomes 'it'\''s'.
    const Case cases[] = {
        {"/usr/local/bin/korvanta", "/usr/local/bin/korvanta"},
        {"A-z_0.9+@%:,=", "A-z_0.9+@%:,="},
        {"", "''"},
        {"/Users/a b/korvanta", "'/Users/a b/korvanta'"},
        {"it's", "'it'\\''s'"},
        {"x; touch pwned", "'x; touch pwned'"},
        {"$(id)", "'$(id)'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
        {"~", "'~'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkillText::shellQuoted(c.text), c.expected) << c.text;
    }
}

TEST(SkillTextRenderTests, StyleNamesAndTheirSkills) {
    const auto& names = SkillText::styleNames();
    // Here the eight styles come first and adaptive and none last, unlike builtIn(), which starts
    // with those two. The names must therefore be mapped by value and not by index.
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[0], "soft-3d-object");
    EXPECT_EQ(names[8], "adaptive");
    EXPECT_EQ(names[9], "none");
    for (const DesignSkill& skill : DesignSkill::builtIn()) {
        auto name = SkillText::styleName(skill);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(SkillText::skill(*name), skill);
    }
    EXPECT_EQ(SkillText::styleName(DesignSkill::file("/a.md")), std::nullopt);
    // Only the exact bare name is accepted: no other case, no "style:" id, no path, no trailing
    // space.
    for (const char* other : {"Adaptive", "style:mascot", "/a.md", "", "NONE", "mascot "}) {
        EXPECT_EQ(SkillText::skill(other), std::nullopt) << other;
    }
}

TEST(SkillTextRenderTests, ReadsTheBundledTextsAndNamesWhatIsMissing) {
    // The bundle beside the test program holds every text.
    const SkillSource::Texts texts = SkillText::bundledTexts();
    EXPECT_EQ(texts.styles.size(), 8u);
    EXPECT_NE(texts.instructions.find("{{KORVANTA_CLI}} status"), std::string::npos);
    EXPECT_EQ(SkillText::buildFile(), CoreResources::url("Build", "md"));

    test::TempDir dir;
    writeBundle(dir / "bundle");
    // From here to the end of the test, lookups go to the copy, while the checks above had to see
    // the real bundle.
    BundleOverride bundle(dir / "bundle");
    EXPECT_EQ(SkillText::bundledTexts().styles.at(DesignStyle::Case::mascot), "Style Mascot.\n");

    // ADD_FAILURE does not return, so the later steps still run when a call fails to throw. Both
    // kind and message are compared, since a missing text and an unreadable one must be told
    // apart.
    auto expectError = [](auto&& call, StoreError::Kind kind, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no error, expected " << message;
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), kind);
            EXPECT_EQ(error.message(), message);
        }
    };
    fs::remove(dir / "bundle" / "Styles" / "mascot.md");
    expectError([] { SkillText::bundledTexts(); }, StoreError::Kind::notFound,
                "Styles/mascot.md not found in KorvantaCore_KorvantaCore.bundle");
    // The file is back but holds invalid UTF-8, so the error changes from notFound to io and names
    // the full path.
    test::writeFile(dir / "bundle" / "Styles" / "mascot.md", "caf\xE9");
    expectError([] { SkillText::bundledTexts(); }, StoreError::Kind::io,
                "Cannot read " + (dir / "bundle" / "Styles" / "mascot.md").string() +
                    ": Invalid or incomplete multibyte or wide character");
    // The damaged mascot.md is still in place, so Design.md is asked for directly and not through
    // bundledTexts.
    fs::remove(dir / "bundle" / "Design.md");
    expectError([] { SkillText::designSource(); }, StoreError::Kind::notFound,
                "Design.md not found: KorvantaCore_KorvantaCore.bundle is missing");
    fs::remove(dir / "bundle" / "Build.md");
    expectError([] { SkillText::buildFile(); }, StoreError::Kind::notFound,
                "Build.md not found: KorvantaCore_KorvantaCore.bundle is missing");
    // Design.md is gone by now as well, so the expected message also fixes that a missing Styles
    // folder is the one reported.
    fs::remove_all(dir / "bundle" / "Styles");
    expectError([] { SkillText::bundledTexts(); }, StoreError::Kind::notFound,
                "Styles not found: KorvantaCore_KorvantaCore.bundle is missing");
}

TEST(SkillTextRenderTests, RenderedNamesTheInstalledPathsAndRefusesAFallback) {
    const fs::path skills = "/home/a b/.claude/skills";
    const std::string text = SkillText::rendered("/opt/k/korvanta", skills, DesignSkill::adaptive());
    // The command has no special characters and appears unquoted. The folder has a space, yet its
    // paths appear without quotes as well.
    EXPECT_NE(text.find("/opt/k/korvanta status"), std::string::npos);
    EXPECT_NE(text.find("/home/a b/.claude/skills/korvanta/styles"), std::string::npos);
    EXPECT_NE(text.find("/home/a b/.claude/skills/korvanta/build.md"), std::string::npos);
    EXPECT_EQ(text.find("{{"), std::string::npos);

    test::TempDir dir;
    try {
        // SkillSource::load would quietly use the adaptive text here. When rendering for an
        // install, the same reason has to arrive as an exception, so a skill the user didn't
        // choose is not passed off as theirs.
        SkillText::rendered("korvanta", skills, DesignSkill::file(dir / "gone.md"));
        FAIL() << "rendered a missing file";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::notFound);
        EXPECT_EQ(error.message(), (dir / "gone.md").string() + " is missing");
    }
}

// The bundled texts themselves: every built-in skill renders with no placeholder left, the
// style texts name no command, and the longest system prompt stays far below Linux's limit on
// one argument (128 KiB), leaving room for the reply style and the chat's context.
TEST(SkillTextRenderTests, BundledTextsRenderCompletelyAndStaySmall) {
    const SkillSource::Texts texts = SkillText::bundledTexts();
    // A 200 character user name makes the paths long, so the size measured below is close to a bad
    // case and not a typical one.
    const std::string longCommand = "/home/" + std::string(200, 'u') + "/.local/bin/korvanta";
    const std::string longPath = "/home/" + std::string(200, 'u') + "/.claude/skills/korvanta";
    std::size_t longest = 0;
    for (const DesignSkill& skill : DesignSkill::builtIn()) {
        for (const std::string& cli : {std::string("korvanta"), longCommand}) {
            const auto loaded = SkillSource::load(skill, texts, cli, longPath + "/styles", longPath + "/build.md");
            EXPECT_EQ(loaded.fallback, std::nullopt) << skill.id();
            EXPECT_EQ(loaded.prompt.text.find("{{"), std::string::npos) << skill.id();
            // The text is measured as skillText returns it for Codex, since that is what the limit
            // below is applied to.
            std::string codex = SkillHarness(SkillHarness::Case::codex).skillText(loaded.prompt.text);
            longest = std::max(longest, codex.size());
        }
    }
    EXPECT_LT(longest, 48u * 1024u) << "the longest skill text leaves too little of 128 KiB for the rest";

    for (const auto& [style, text] : texts.styles) {
        EXPECT_EQ(text.find("{{"), std::string::npos) << style.slug();
        EXPECT_EQ(text.find("korvanta"), std::string::npos) << style.slug();
        EXPECT_EQ(text.find('`'), std::string::npos) << style.slug();
    }
    // Paths go in unquoted, so they appear only where the agent reads them: never in a code
    // span or code block it might paste into a shell.
    const std::string build = SkillText::buildSource();
    for (const std::string* text : {&texts.instructions, &texts.design, &texts.adaptive, &build}) {
        // Walks the text line by line. A line starting with three backticks flips fenced before
        // its placeholders are checked, so the opening fence line itself counts as inside the
        // block.
        bool fenced = false;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos) {
                end = text->size();
            }
            const std::string line = text->substr(start, end - start);
            // For a last line without a newline, end is the text's size, so start moves past it
            // and the loop stops.
            start = end + 1;
            if (line.starts_with("```")) {
                fenced = !fenced;
            }
            for (std::string_view placeholder : {SkillText::stylesPlaceholder, SkillText::buildPlaceholder}) {
                const std::size_t at = line.find(placeholder);
                if (at == std::string::npos) {
                    continue;
                }
                // An odd number of backticks before the placeholder means a code span is still
                // open: one in "see `{{KORVANTA_BUILD}}`", two after a closed span. Four leading
                // spaces mark an indented code block in Markdown. Only the first occurrence on a
                // line is examined.
                const auto ticks = std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at), '`');
                EXPECT_FALSE(fenced || line.starts_with("    ") || ticks % 2 == 1) << line;
            }
        }
    }
    // The loop above passes when a placeholder never occurs, so these two lines make sure the
    // texts do use the command and the styles path.
    EXPECT_NE(build.find("{{KORVANTA_CLI}} build"), std::string::npos);
    EXPECT_NE(texts.adaptive.find("{{KORVANTA_STYLES}}"), std::string::npos);
}

void makeExecutable(const fs::path& path) {
    test::writeFile(path, "#!/bin/sh\necho korvanta 0.8.9\n");
    fs::permissions(path, fs::perms::owner_all);
}

TEST(SkillTextRenderTests, ChoosesTheCommandTheSkillNames) {
    test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "other");
    fs::create_directories(dir / "home/.local/bin");
    const fs::path tool = dir / "real/korvanta";
    makeExecutable(tool);
    makeExecutable(dir / "other/korvanta");
    // bin/korvanta is a link to the tool, while other/korvanta is a separate copy of the same
    // content. Only resolving links tells them apart.
    fs::create_symlink(tool, dir / "bin/korvanta");
    const fs::path link = dir / "home/.local/bin/korvanta";
    const fs::path bin = dir / "bin";
    const fs::path other = dir / "other";

    struct Case {
        const char* why;
        fs::path executable;
        std::optional<std::string> searchPath;
        bool linkHere;
        std::string expected;
    };
    // The bare name is used only if the first korvanta on the search path resolves to this
    // executable. In the second row other comes before bin, so the bare name would start the wrong
    // copy and the standalone link is named instead. If that link leads elsewhere too, the
    // executable's own path is used. An executable that can't be resolved is returned as given,
    // although bin holds a working link.
    const Case cases[] = {
        {"a link on the search path leads here", tool, "/nowhere:" + bin.string(), false, "korvanta"},
        {"another copy comes first", tool, other.string() + ":" + bin.string(), true, link.string()},
        {"only the standalone link leads here", tool, other.string(), true, link.string()},
        {"relative entries are never searched", tool, "bin", false, tool.string()},
        {"no search path", tool, std::nullopt, false, tool.string()},
        {"the executable cannot be resolved", dir / "gone/korvanta", bin.string(), true,
         (dir / "gone/korvanta").string()},
    };
    for (const Case& c : cases) {
        // create_symlink fails if the link exists, so the previous row's link goes first. Removing
        // it leaves the target alone, and on the first pass there is nothing to remove.
        fs::remove(link);
        fs::create_symlink(c.linkHere ? tool : dir / "other/korvanta", link);
        EXPECT_EQ(SkillText::cliCommand(c.executable, c.searchPath, link), c.expected) << c.why;
    }
}

} // namespace
} // namespace korvanta
