#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "app/Chat/Rows/StyledText.hpp"

namespace korvanta::app {

// The process-wide table of agent prose already read as Markdown, keyed by the whole source
// text. At most `capacity` entries: storing one more into a full table empties it first. The
// lock is held only to look up, empty or insert, never while converting, so two threads may
// convert one text at once (the later store wins, with an equal value). Any thread may call it;
// entries are immutable and shared.
class MarkdownCache {
public:
    MarkdownCache() = delete;

    static constexpr std::size_t capacity = 512;
    using Entry = std::shared_ptr<const StyledText>;

    // The styled form of the text, converted on a miss.
    static Entry styled(const QString& text);
    // Converts and stores, in the given order, every text without an entry; the chat engine
    // warms the table with the newest prose blocks of a history it has just read. The texts are
    // taken as the agent wrote them and keyed by their plain form (OutsideText), which is what
    // the rows show and look up.
    static void prepare(const std::vector<std::string>& texts);

    static std::size_t size();
    static bool contains(const QString& text);
    // Empties the table (tests start from a known state).
    static void clear();
};

} // namespace korvanta::app
