#include <set>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/Look/SymbolImageProvider.hpp"
#include "app/Look/Symbols.hpp"

using korvanta::app::SymbolImageProvider;
using korvanta::app::Symbols;

namespace {

int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

// Every symbol name the application's sources use: `symbol: "…"`, `name: "…"` in QML,
// `Symbols::…("…")` and `Symbols.source("…", …)` anywhere.
std::set<QString> namesUsedInSources() {
    static const QRegularExpression uses(
        QStringLiteral(R"re((?:\bsymbol\s*:\s*|Symbol\s*\{[^}]*?\bname\s*:\s*|Symbols(?:::|\.)\w+\(\s*(?:QStringLiteral\()?)"([a-z0-9]+(?:\.[a-z0-9]+)*)")re"));
    std::set<QString> names;
    QDirIterator files(QStringLiteral(KORVANTA_SOURCE_ROOT "/app"), {"*.qml", "*.cpp", "*.hpp"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = uses.globalMatch(text); match.hasNext();) {
            names.insert(match.next().captured(1));
        }
    }
    return names;
}

} // namespace

TEST(SymbolsTest, EveryTableEntryIsAShippedIconThatDraws) {
    ASSERT_FALSE(Symbols::table().empty());
    std::set<std::string_view> seen;
    for (const auto& [name, file] : Symbols::table()) {
        EXPECT_TRUE(seen.insert(name).second) << "twice in the table: " << name;
        const QString symbol = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        const auto path = Symbols::resourcePath(symbol);
        ASSERT_TRUE(path.has_value()) << name;
        EXPECT_TRUE(QFile::exists(*path)) << name << " -> " << path->toStdString();
        const QImage image = SymbolImageProvider::draw(symbol, Qt::white, QSize(24, 24));
        EXPECT_EQ(image.size(), QSize(24, 24)) << name;
        EXPECT_GT(inkedPixels(image), 10) << name << " draws nothing";
    }
    EXPECT_TRUE(QFile::exists(Symbols::folder() + "/LICENSE"));
}

TEST(SymbolsTest, EveryNameTheSourcesUseResolves) {
    const auto used = namesUsedInSources();
    // The look's own controls use symbols, so the scan must find some.
    EXPECT_TRUE(used.count("checkmark.circle.fill") == 1 && used.count("folder.fill") == 1) << used.size();
    for (const auto& name : used) {
        EXPECT_TRUE(Symbols::resolves(name)) << "no icon for the symbol \"" << name.toStdString() << "\"";
    }
}

TEST(SymbolsTest, ImagesAreTintedAndUnknownNamesDrawNothing) {
    const QImage blue = SymbolImageProvider::draw("circle.fill", QColor(61, 126, 240), QSize(16, 16));
    const QRgb centre = blue.pixel(8, 8);
    EXPECT_EQ(qRed(centre), 61);
    EXPECT_EQ(qGreen(centre), 126);
    EXPECT_EQ(qBlue(centre), 240);

    EXPECT_TRUE(SymbolImageProvider::draw("no.such.symbol", Qt::white, QSize(16, 16)).isNull());
    EXPECT_TRUE(Symbols::source("no.such.symbol", Qt::white).isEmpty());
    EXPECT_FALSE(Symbols::resolves("../folder.fill"));

    // Through the provider's address form, with a colour that a "#" would have cut off.
    SymbolImageProvider provider;
    QSize size;
    const QUrl url = Symbols::source("plus", QColor(255, 0, 0, 128));
    const QImage red = provider.requestImage(url.path().mid(1), &size, QSize(20, 20));
    EXPECT_EQ(size, QSize(20, 20));
    EXPECT_GT(inkedPixels(red), 10);
    // A hostile size is bounded.
    EXPECT_EQ(SymbolImageProvider::draw("plus", Qt::white, QSize(100000, 100000)).size(), QSize(1024, 1024));
}
