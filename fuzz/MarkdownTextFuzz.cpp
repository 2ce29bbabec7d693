// Agent prose is outside text: reading any bytes as the transcript's Markdown never crashes,
// keeps every line one line (the text parses as one paragraph), shows no image and makes no
// link that does not open, and its rich text holds only the markup it writes itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>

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
    QTextDocument document;
    document.setMarkdown(MarkdownText::literal(MarkdownText::rewritten(text)), QTextDocument::MarkdownFeatures(0x0270));
    if (document.blockCount() != 1) {
        std::abort();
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
