#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <QString>

#include "app/Composer/TokenPill.hpp"

namespace korvanta::app {

// A sent message's text read back with its pills, for the chat's user bubble: image
// placeholders ("[Image #2]") and the referenced icons' titles between straight double quotes
// become pills in the bubble look; everything else stays verbatim. GUI thread only.
class InlinePills {
public:
    InlinePills() = delete;

    struct Segment {
        // Plain text (verbatim), or the pill's label when `symbol` is set.
        std::string text;
        // "photo" for an image, "app" for an icon; empty for plain text.
        std::string symbol;
        bool isPill() const { return !symbol.empty(); }
        bool operator==(const Segment&) const = default;
    };
    struct Content {
        std::vector<Segment> segments;
        // The titles (in their given order, repeats kept) that stand nowhere in the text in
        // quotes: the bubble names them apart.
        std::vector<std::string> unnamed;
        bool operator==(const Content&) const = default;
    };

    // Image placeholders and quoted titles become pills, in text order; a match that starts
    // inside an earlier one is dropped. Without any match the text is one plain segment.
    static Content text(const std::string& message, const std::vector<std::string>& titles);

    // The bubble pill of a label and symbol, without thumbnail: made once and kept. The cache is
    // emptied whole when a new pill joins more than `cacheLimit` kept ones.
    static TokenPill::Drawing pill(const QString& label, const QString& symbol);
    static constexpr std::size_t cacheLimit = 200;
    static std::size_t cacheSize();
};

} // namespace korvanta::app
