// Agent prose is outside text: reading any bytes as the transcript's Markdown never crashes,
// keeps every line a plain line (no heading, list, quote, code block, rule or table), shows no
// image and makes no link that does not open, and its rich text holds only the markup it writes
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include "app/Chat/Rows/MarkdownText.hpp"

using korvanta::app::MarkdownText;
using korvanta::app::StyledRun;
using korvanta::app::StyledText;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString rewritten = MarkdownText::rewritten(text);
    QTextDocument document;
    document.setMarkdown(MarkdownText::literal(rewritten), QTextDocument::MarkdownFeatures(0x0270));
    // Each line a plain block (Qt starts one at every hard break; a code span may join lines):
    // never a heading, list, quote, code block, rule or table.
    if (document.blockCount() > rewritten.count(QLatin1Char('\n')) + 1 || !document.rootFrame()->childFrames().isEmpty()) {
        std::abort();
    }
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (block.textList() != nullptr || format.headingLevel() != 0 || format.intProperty(QTextFormat::BlockQuoteLevel) != 0 ||
            format.hasProperty(QTextFormat::BlockCodeFence) || format.hasProperty(QTextFormat::BlockCodeLanguage) ||
            format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            std::abort();
        }
    }
    const StyledText styled = MarkdownText::styled(text);
    int links = 0;
    for (const StyledRun& run : styled.runs()) {
        if (!run.link.isEmpty()) {
            ++links;
            if (!MarkdownText::opens(run.link)) {
                std::abort();
            }
        }
    }
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)"));
    for (auto match = tag.globalMatch(styled.html()); match.hasNext();) {
        const QString name = match.next().captured(2);
        if (name != QLatin1String("p") && name != QLatin1String("span") && name != QLatin1String("br") &&
            name != QLatin1String("a")) {
            std::abort();
        }
    }
    if (styled.html().count(QLatin1String("<a href=")) != links) {
        std::abort();
    }
    return 0;
}
