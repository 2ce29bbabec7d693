#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QUrl>

#include "TestSupport.hpp"
#include "app/Library/DragOutData.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

IconSnapshot iconOf(const std::string& slug, const std::string& title, const fs::path& image = {}) {
    Icon icon;
    icon.slug = slug;
    icon.title = title;
    return IconSnapshot(icon, "set-001", image.parent_path(), image,
                        image.empty() ? std::nullopt : FileStamp::of(image));
}

TEST(DragOutData, EachFileIsNamedAfterItsIconAndNoTwoMatch) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> icons; // slug, title
        std::vector<std::string> files;
    };
    const std::string longTitle(200, 'x');
    const Case cases[] = {
        {"titles", {{"sun", "Sun"}, {"moon", "Moon"}}, {"Sun.png", "Moon.png"}},
        {"the same title numbered", {{"sun", "Sun"}, {"sun-2", "Sun"}, {"sun-3", "Sun"}},
         {"Sun.png", "Sun 2.png", "Sun 3.png"}},
        {"letter case aside", {{"a", "Sun"}, {"b", "SUN"}}, {"Sun.png", "SUN 2.png"}},
        {"a number never takes a name already given", {{"a", "Sun 2"}, {"b", "Sun"}, {"c", "Sun"}},
         {"Sun 2.png", "Sun.png", "Sun 3.png"}},
        {"no title: the slug", {{"blue-glass", ""}, {"dot", "   "}}, {"blue-glass.png", "dot.png"}},
        {"no folders, no hidden files", {{"a", "../../etc/passwd"}, {"b", ".profile"}},
         {"etc passwd.png", "profile.png"}},
        {"control characters and what some folders refuse",
         {{"a", "Sun\x1b[31m\x07: day\t*?"}, {"b", "a\\b<c>|\"d\""}}, {"Sun day.png", "a b c d.png"}},
        {"a title made of refused characters only", {{"odd", "///"}}, {"odd.png"}},
        {"a long title cut", {{"a", longTitle}}, {std::string(120, 'x') + ".png"}},
        {"cut on a character", {{"a", std::string(119, 'x') + "\xc3\xa9"}}, {std::string(119, 'x') + ".png"}},
        {"letters of any script", {{"a", "Sonne über Berg"}}, {"Sonne über Berg.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IconSnapshot> icons;
        for (const auto& [slug, title] : c.icons) {
            icons.push_back(iconOf(slug, title));
        }
        EXPECT_EQ(DragOutData::fileNames(icons), c.files);
    }
}

TEST(DragOutData, TheFilesAreCopiesMadeOnlyWhenATargetAsksForThem) {
    test::TempDir dir;
    const Environment environment{{"TMPDIR", dir.path().string()}};
    // Three renders, each its icon folder's icon.png, two of them titled alike.
    std::vector<IconSnapshot> icons;
    const std::vector<std::pair<std::string, std::string>> made = {{"sun", "Sun"}, {"sun-2", "Sun"}, {"moon", "Moon"}};
    for (const auto& [slug, title] : made) {
        const fs::path image = dir.path() / "project" / slug / "icon.png";
        test::writeFile(image, "render of " + slug);
        icons.push_back(iconOf(slug, title, image));
    }
    // One without an image goes as a reference only; one whose icon.png is a link planted to a
    // file elsewhere hands nothing over.
    icons.push_back(iconOf("gone", "Gone"));
    test::writeFile(dir.path() / "secret", "not an icon");
    fs::create_directories(dir.path() / "project" / "planted");
    fs::create_symlink(dir.path() / "secret", dir.path() / "project" / "planted" / "icon.png");
    icons.push_back(iconOf("planted", "Planted", dir.path() / "project" / "planted" / "icon.png"));

    DragOutData first(icons, environment);
    EXPECT_TRUE(first.hasUrls());
    EXPECT_TRUE(first.formats().contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(first.files().empty());
    const QList<QUrl> urls = first.urls();
    ASSERT_EQ(urls.size(), 3);
    std::vector<std::string> names;
    std::vector<std::string> contents;
    for (const QUrl& url : urls) {
        const fs::path file = url.toLocalFile().toStdString();
        names.push_back(file.filename().string());
        contents.push_back(test::readFile(file));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Sun.png", "Sun 2.png", "Moon.png"}));
    EXPECT_EQ(contents, (std::vector<std::string>{"render of sun", "render of sun-2", "render of moon"}));
    const fs::path folder = fs::path(urls[0].toLocalFile().toStdString()).parent_path();
    EXPECT_TRUE(folder.filename().string().starts_with("korvanta-drag-"));
    // Asked again, the same files: no second copy.
    EXPECT_EQ(first.urls(), urls);
    // The originals are untouched.
    EXPECT_EQ(test::readFile(dir.path() / "project" / "sun" / "icon.png"), "render of sun");

    // The next drag's files replace the last one's.
    DragOutData second({icons[2]}, environment);
    ASSERT_EQ(second.urls().size(), 1);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fs::path(second.urls()[0].toLocalFile().toStdString()).filename(), "Moon.png");

    // Icons with no image at all carry no file list.
    DragOutData none({iconOf("gone", "Gone")}, environment);
    EXPECT_FALSE(none.hasUrls());
}

} // namespace
} // namespace korvanta::app
