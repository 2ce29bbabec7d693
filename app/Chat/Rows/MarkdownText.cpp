#include "app/Chat/Rows/MarkdownText.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

namespace korvanta::app {

namespace {

constexpr QChar noBreakSpace(0x00A0);

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString trimmedBlanks(const QString& line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line[start])) {
        ++start;
    }
    while (end > start && isBlank(line[end - 1])) {
        --end;
    }
    return line.mid(start, end - start);
}

// Whether the line (no leading blanks) would open or close a block of CommonMark, and where the
// backslash goes that keeps it literal.
qsizetype escapeAt(const QString& line) {
    static const QRegularExpression listItem(QStringLiteral(R"(^[-+*](?:[ \t]|$))"));
    static const QRegularExpression rule(QStringLiteral(R"(^([-*_])(?:[ \t]*\1){2,}[ \t]*$)"));
    static const QRegularExpression underline(QStringLiteral(R"(^(?:=+|-+)[ \t]*$)"));
    static const QRegularExpression ordered(QStringLiteral(R"(^[0-9]{1,9}([.)])(?:[ \t]|$))"));
    static const QRegularExpression fence(QStringLiteral(R"(^(?:`{3,}|~{3,}))"));
    static const QRegularExpression definition(QStringLiteral(R"(^\[[^\]]*\]:)"));
    if (line.isEmpty()) {
        return -1;
    }
    const QChar first = line[0];
    if (first == QLatin1Char('#') || first == QLatin1Char('>')) {
        return 0;
    }
    if (listItem.match(line).hasMatch() || rule.match(line).hasMatch() || underline.match(line).hasMatch() ||
        fence.match(line).hasMatch() || definition.match(line).hasMatch()) {
        return 0;
    }
    if (const auto match = ordered.match(line); match.hasMatch()) {
        return match.capturedStart(1);
    }
    return -1;
}

bool monospaced(const QTextCharFormat& format) {
    if (format.fontFixedPitch()) {
        return true;
    }
    const QStringList families = format.fontFamilies().toStringList();
    return std::any_of(families.begin(), families.end(),
                       [](const QString& family) { return family.contains(QLatin1String("Mono"), Qt::CaseInsensitive); });
}

void add(std::vector<StyledRun>& runs, QString text, unsigned style, const QString& link) {
    if (text.isEmpty()) {
        return;
    }
    if (!runs.empty() && runs.back().style == style && runs.back().link == link) {
        runs.back().text += text;
        return;
    }
    runs.push_back({std::move(text), style, link});
}

} // namespace

QString MarkdownText::rewritten(const QString& text) {
    // A carriage return ends a line for the parser too.
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = unified.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size());
    bool inFence = false;
    for (const QString& line : lines) {
        const QString trimmed = trimmedBlanks(line);
        if (trimmed.startsWith(QLatin1String("```"))) {
            inFence = !inFence;
            continue;
        }
        if (inFence) {
            out.append(!line.isEmpty() && !line.contains(QLatin1Char('`')) ? QLatin1Char('`') + line + QLatin1Char('`')
                                                                           : line);
            continue;
        }
        if (trimmed.startsWith(QLatin1String("- ")) || trimmed.startsWith(QLatin1String("* "))) {
            qsizetype spaces = 0;
            while (spaces < line.size() && line[spaces] == QLatin1Char(' ')) {
                ++spaces;
            }
            out.append(QString(spaces, QLatin1Char(' ')) + QStringLiteral("\u2022 ") + trimmed.mid(2));
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('#'))) {
            const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
            if (space > 0) {
                bool marks = true;
                for (qsizetype i = 0; i < space; ++i) {
                    marks = marks && trimmed[i] == QLatin1Char('#');
                }
                if (marks) {
                    out.append(QLatin1String("**") + trimmed.mid(space + 1) + QLatin1String("**"));
                    continue;
                }
            }
        }
        out.append(line);
    }
    return out.join(QLatin1Char('\n'));
}

QString MarkdownText::literal(const QString& rewritten) {
    const QStringList lines = rewritten.split(QLatin1Char('\n'));
    QString out;
    out.reserve(rewritten.size() + lines.size() * 3);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        if (line.isEmpty()) {
            out += noBreakSpace;
        } else {
            qsizetype lead = 0;
            while (lead < line.size() && isBlank(line[lead])) {
                out += line[lead] == QLatin1Char('\t') ? QString(4, noBreakSpace) : QString(noBreakSpace);
                ++lead;
            }
            QString rest = line.mid(lead);
            if (lead == 0) {
                if (const qsizetype at = escapeAt(rest); at >= 0) {
                    rest.insert(at, QLatin1Char('\\'));
                }
            }
            out += rest;
        }
        if (index + 1 < lines.size()) {
            out += QLatin1String("  \n");
        }
    }
    return out;
}

bool MarkdownText::opens(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        return !url.path().isEmpty();
    }
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

StyledText MarkdownText::styled(const QString& text) {
    const QString joined = rewritten(text);
    QTextDocument document;
    // No HTML blocks or spans, strikethrough, no indented code blocks.
    document.setMarkdown(literal(joined), QTextDocument::MarkdownFeatures(0x0270));
    std::vector<StyledRun> runs;
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!firstBlock) {
            add(runs, QStringLiteral("\n"), StyledRun::plain, {});
        }
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            unsigned style = StyledRun::plain;
            if (format.fontWeight() >= QFont::DemiBold) {
                style |= StyledRun::bold;
            }
            if (format.fontItalic()) {
                style |= StyledRun::italic;
            }
            if (format.fontStrikeOut()) {
                style |= StyledRun::struck;
            }
            if (monospaced(format)) {
                style |= StyledRun::code;
            }
            QString link;
            if (format.isAnchor()) {
                const QString href = format.anchorHref();
                if (opens(href)) {
                    link = href;
                }
            }
            QString piece = fragment.text();
            if (format.isImageFormat()) {
                piece = format.property(QTextFormat::ImageAltText).toString();
            }
            piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
            piece.replace(QChar::ObjectReplacementCharacter, QString());
            add(runs, std::move(piece), style, link);
        }
    }
    StyledText result(std::move(runs));
    if (result.plain().trimmed().isEmpty() && !trimmedBlanks(joined).trimmed().isEmpty()) {
        return StyledText({StyledRun{joined, StyledRun::plain, {}}});
    }
    return result;
}

} // namespace korvanta::app
