#include "app/Chat/Rows/StyledText.hpp"

namespace korvanta::app {

namespace {

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        case '\n':
            out += QLatin1String("<br />");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString css(unsigned style) {
    QString out;
    if (style & StyledRun::bold) {
        out += QLatin1String("font-weight:700;");
    }
    if (style & StyledRun::italic) {
        out += QLatin1String("font-style:italic;");
    }
    if (style & StyledRun::struck) {
        out += QLatin1String("text-decoration:line-through;");
    }
    if (style & StyledRun::code) {
        out += QLatin1String("font-family:'") + QLatin1String(StyledText::codeFamily) + QLatin1String("'; font-size:12px;");
    }
    return out;
}

} // namespace

StyledText::StyledText(std::vector<StyledRun> runs) : runs_(std::move(runs)) {
    html_ = QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; -qt-line-height-type:line-distance; "
                           "line-height:3px;\">");
    for (const StyledRun& run : runs_) {
        plain_ += run.text;
        const QString style = css(run.style);
        QString body = escaped(run.text);
        if (!style.isEmpty()) {
            body = QLatin1String("<span style=\"") + style + QLatin1String("\">") + body + QLatin1String("</span>");
        }
        if (!run.link.isEmpty()) {
            body = QLatin1String("<a href=\"") + escaped(run.link) + QLatin1String("\" style=\"color:") +
                   QLatin1String(linkColor) + QLatin1String(";\">") + body + QLatin1String("</a>");
        }
        html_ += body;
    }
    html_ += QLatin1String("</p>");
}

} // namespace korvanta::app
