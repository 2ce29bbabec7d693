// Texts in the views may come from outside (set titles, folder paths, error texts): every text
// element of the application's QML shows plain text, never rich text.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

// The body of the block that opens at `open` (the index of its "{").
QString block(const QString& text, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{')) {
            ++depth;
        } else if (text[i] == QLatin1Char('}') && --depth == 0) {
            return text.mid(open, i - open + 1);
        }
    }
    return text.mid(open);
}

TEST(PlainText, EveryTextElementOfTheViewsShowsPlainText) {
    // A Text, Label or ToolTip element opened in QML (not `Text.PlainText` and the like).
    static const QRegularExpression element(QStringLiteral(R"((?:^|[\s:])(Text|Label|ToolTip)\s*\{)"));
    int seen = 0;
    QDirIterator files(QStringLiteral(KORVANTA_SOURCE_ROOT "/app"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = element.globalMatch(text); match.hasNext();) {
            auto found = match.next();
            const QString body = block(text, found.capturedEnd() - 1);
            ++seen;
            if (found.captured(1) == QLatin1String("ToolTip")) {
                // A tooltip shows its text through a plain-text content item.
                EXPECT_TRUE(body.contains(QStringLiteral("contentItem: RoleText")))
                    << path.toStdString() << ": a ToolTip with its own text item";
                continue;
            }
            EXPECT_TRUE(body.contains(QStringLiteral("textFormat: Text.PlainText")))
                << path.toStdString() << ": " << body.left(120).toStdString();
        }
    }
    EXPECT_GT(seen, 0) << "no text elements found under " KORVANTA_SOURCE_ROOT "/app";
}

TEST(PlainText, EveryTooltipIsTheKitsHelpTip) {
    // The attached ToolTip draws the style's own light box with rich text; the kit's HelpTip
    // draws the dark plate with plain text.
    static const QRegularExpression attached(QStringLiteral(R"(\bToolTip\.(text|visible|delay|show)\b)"));
    QDirIterator files(QStringLiteral(KORVANTA_SOURCE_ROOT "/app"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        const auto found = attached.match(text);
        EXPECT_FALSE(found.hasMatch()) << path.toStdString() << ": " << found.captured(0).toStdString()
                                       << " (use HelpTip)";
    }
}

} // namespace
} // namespace korvanta::app
