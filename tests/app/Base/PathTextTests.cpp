// A path in a text and back, byte for byte, through the settings file too; a UTF-8 path reads as
// it always did.
#include "app/Base/PathText.hpp"

#include <QSettings>
#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(PathText, APathIsItsOwnTextUnlessItIsNotUTF8) {
    struct Case {
        std::string path;
        QString text;
    };
    for (const Case& c : std::vector<Case>{
             {"/home/ada/Sunrise", QStringLiteral("/home/ada/Sunrise")},
             {"/srv/café et thé", QStringLiteral("/srv/café et thé")},
             {"/a/100%/b#c?d e+f", QStringLiteral("/a/100%/b#c?d e+f")},
             {"/two\nlines", QStringLiteral("/two\nlines")},
             // U+FFFD is text: the folder whose name merely reads like the one below.
             {"/tmp/Sunrise-\xef\xbf\xbd\xef\xbf\xbd", QStringLiteral("/tmp/Sunrise-\uFFFD\uFFFD")},
             {"/tmp/Sunrise-\xff\xfe", QStringLiteral("file:///tmp/Sunrise-%FF%FE")},
             {"/caf\xe9/x y", QStringLiteral("file:///caf%E9/x%20y")},
         }) {
        EXPECT_EQ(PathText::of(c.path), c.text) << c.path;
        EXPECT_EQ(PathText::path(c.text), fs::path(c.path)) << c.path;
        EXPECT_EQ(PathText::isText(c.path), !c.text.startsWith(QLatin1String("file:"))) << c.path;
    }
    // A URL that names no local file names no path.
    EXPECT_EQ(PathText::path(QStringLiteral("file://elsewhere/srv/x")), fs::path());
}

TEST(PathText, TheSettingsFileKeepsTheBytesAndOldValuesReadAsBefore) {
    test::TempDir dir;
    const QString file = QString::fromStdString((dir / "settings.ini").string());
    const std::vector<std::string> paths{"/home/ada/Sunrise", "/tmp/Sunrise-\xff\xfe",
                                         "/tmp/Sunrise-\xef\xbf\xbd\xef\xbf\xbd"};
    {
        QSettings settings(file, QSettings::IniFormat);
        QStringList texts;
        for (const auto& path : paths) {
            texts << PathText::of(path);
        }
        settings.setValue("list", texts);
        settings.setValue("one", PathText::of(paths[1]));
        // As an older Korvanta wrote a UTF-8 path.
        settings.setValue("old", QStringLiteral("/home/ada/Été"));
    }
    QSettings settings(file, QSettings::IniFormat);
    const QStringList texts = settings.value("list").toStringList();
    ASSERT_EQ(texts.size(), 3);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        EXPECT_EQ(PathText::path(texts[static_cast<qsizetype>(index)]), fs::path(paths[index])) << index;
    }
    EXPECT_EQ(PathText::path(settings.value("one").toString()), fs::path(paths[1]));
    EXPECT_EQ(PathText::path(settings.value("old").toString()), fs::path("/home/ada/Été"));
}

} // namespace
} // namespace korvanta::app
