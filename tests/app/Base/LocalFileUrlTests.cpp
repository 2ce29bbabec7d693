// A local path through a file URL and back, byte for byte.
#include "app/Base/LocalFileUrl.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(LocalFileUrl, APathComesBackByteForByte) {
    for (const std::string& path : {std::string("/home/u/Sun"), std::string("/"), std::string("/srv/café et thé"),
                                    std::string("/tmp/bad-\xff\xfe"), std::string("/tmp/bad-\xef\xbf\xbd\xef\xbf\xbd"),
                                    std::string("/a/100%/b#c?d e+f"), std::string("/two\nlines\x1b[0m"),
                                    std::string("/x/%FF")}) {
        const QUrl url = LocalFileUrl::of(fs::path(path));
        EXPECT_TRUE(url.isValid()) << path;
        EXPECT_TRUE(url.isLocalFile()) << path;
        EXPECT_EQ(LocalFileUrl::path(url), fs::path(path)) << url.toString().toStdString();
        // Through its text (as QML hands a url to C++) too.
        EXPECT_EQ(LocalFileUrl::path(QUrl(url.toString(QUrl::FullyEncoded))), fs::path(path)) << path;
    }
    // Where U+FFFD would take the bytes' place, they stay apart.
    EXPECT_NE(LocalFileUrl::of("/tmp/bad-\xff\xfe"), LocalFileUrl::of("/tmp/bad-\xef\xbf\xbd\xef\xbf\xbd"));
}

TEST(LocalFileUrl, OnlyALocalFilesURLNamesAPath) {
    struct Case {
        QUrl url;
        std::optional<fs::path> path;
    };
    for (const Case& c : std::vector<Case>{
             {QUrl::fromLocalFile("/home/u/Sun Set"), fs::path("/home/u/Sun Set")},
             {QUrl("file:///srv/caf%C3%A9"), fs::path("/srv/café")},
             {QUrl("file://localhost/srv/x"), fs::path("/srv/x")},
             {QUrl("file://elsewhere/srv/x"), std::nullopt},
             {QUrl("https://example.com/x"), std::nullopt},
             {QUrl("/srv/x"), std::nullopt},
             {QUrl(), std::nullopt},
         }) {
        EXPECT_EQ(LocalFileUrl::path(c.url), c.path) << c.url.toString().toStdString();
    }
}

} // namespace
} // namespace korvanta::app
