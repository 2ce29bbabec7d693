#pragma once

#include <QString>

#include "app/Chat/Rows/StyledText.hpp"

namespace korvanta::app {

// Agent prose read as Markdown, inline only: emphasis, strong emphasis, strikethrough, code
// spans and links are styled, while every line stays a line as written (lists, quotes, tables,
// rules and indentation are never turned into blocks). Raw HTML is text, images become their alt
// text and nothing is fetched. Pure; any thread may call it.
class MarkdownText {
public:
    MarkdownText() = delete;

    // The block syntax the transcript keeps, rewritten into inline form line by line: fence lines
    // go and the lines between them become code spans, "- " and "* " items become "• " items
    // with their indentation, a line of "#" marks, a space and a title becomes the title in bold.
    static QString rewritten(const QString& text);
    // The rewritten text made to parse as one paragraph of literal lines: leading spaces become
    // no-break spaces, a line start that would open a block is escaped, an empty line becomes one
    // no-break space, and every line but the last ends in a hard break.
    static QString literal(const QString& rewritten);
    // The styled form of a text (both steps, then the inline parse).
    static StyledText styled(const QString& text);
    // Whether a link to `address` may open: http and https with a host, and mailto.
    static bool opens(const QString& address);
};

} // namespace korvanta::app
