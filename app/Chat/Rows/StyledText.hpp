#pragma once

#include <vector>

#include <QString>

namespace korvanta::app {

// Agent prose after its Markdown was read: runs of text, each with its inline styles and, for a
// link the user may follow, its address. An immutable value that any thread may copy and read.
struct StyledRun {
    enum Style : unsigned { plain = 0, bold = 1, italic = 2, code = 4, struck = 8 };

    QString text;
    unsigned style = plain;
    // Set only for addresses that open (http, https, mailto).
    QString link;

    bool operator==(const StyledRun&) const = default;
};

class StyledText {
public:
    StyledText() = default;
    explicit StyledText(std::vector<StyledRun> runs);

    const std::vector<StyledRun>& runs() const { return runs_; }
    // The text without styles, line feeds between lines.
    const QString& plain() const { return plain_; }
    // The runs as rich text for a read-only text item: every character escaped, white space and
    // line breaks kept, links with the given colour; 3 px between lines.
    const QString& html() const { return html_; }

    bool operator==(const StyledText& other) const { return runs_ == other.runs_; }

    static constexpr const char* codeFamily = "DejaVu Sans Mono";
    static constexpr const char* linkColor = "#6aa5ff";

private:
    std::vector<StyledRun> runs_;
    QString plain_;
    QString html_;
};

} // namespace korvanta::app
