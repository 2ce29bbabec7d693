#include "app/Chat/SessionNote.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/Base/JSONWriter.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

// Valid UTF-8 of at most `textLimit` bytes, cut at the start of a character.
std::string bounded(const std::string& raw) {
    std::string text = TextRules::validUTF8(raw);
    if (text.size() <= SessionNote::textLimit) {
        return text;
    }
    std::size_t end = SessionNote::textLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

std::optional<std::string> stringOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Where a notes file's members lie, found by a scan that follows only strings and nesting, so
// that no note is parsed before it is known to be among the ones kept. Anything the scan cannot
// follow (no object at the top, a member without its colon, a string without its end, brackets
// that do not pair, something after the object) makes no layout.
struct NotesLayout {
    // The items of the last "notes" member, when it is an array.
    std::optional<std::vector<std::string_view>> notes;
    // The text of the last "version" member's value.
    std::optional<std::string_view> version;

    static std::optional<NotesLayout> of(std::string_view text) {
        Scan scan{text};
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            scan.at = 3;
        }
        NotesLayout layout;
        scan.space();
        if (!scan.take('{')) {
            return std::nullopt;
        }
        scan.space();
        if (!scan.take('}')) {
            for (;;) {
                scan.space();
                const std::size_t keyStart = scan.at;
                if (!scan.string()) {
                    return std::nullopt;
                }
                const std::string key = scan.name(keyStart);
                scan.space();
                if (!scan.take(':')) {
                    return std::nullopt;
                }
                scan.space();
                if (key == "notes" && scan.peek('[')) {
                    layout.notes = scan.items();
                    if (!layout.notes) {
                        return std::nullopt;
                    }
                } else {
                    const std::size_t start = scan.at;
                    if (!scan.value()) {
                        return std::nullopt;
                    }
                    if (key == "notes") {
                        layout.notes.reset();
                    } else if (key == "version") {
                        layout.version = text.substr(start, scan.at - start);
                    }
                }
                scan.space();
                if (scan.take(',')) {
                    continue;
                }
                if (scan.take('}')) {
                    break;
                }
                return std::nullopt;
            }
        }
        scan.space();
        if (scan.at != text.size()) {
            return std::nullopt;
        }
        return layout;
    }

private:
    struct Scan {
        std::string_view text;
        std::size_t at = 0;

        bool peek(char c) const { return at < text.size() && text[at] == c; }
        bool take(char c) {
            if (!peek(c)) {
                return false;
            }
            ++at;
            return true;
        }
        void space() {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
                ++at;
            }
        }
        // A string: past its closing quote.
        bool string() {
            if (!take('"')) {
                return false;
            }
            for (; at < text.size(); ++at) {
                const auto c = static_cast<unsigned char>(text[at]);
                if (c == '"') {
                    ++at;
                    return true;
                }
                if (c == '\\') {
                    ++at;
                } else if (c < 0x20) {
                    return false;
                }
            }
            return false;
        }
        // The key whose string began at `start`.
        std::string name(std::size_t start) const {
            const std::string_view quoted = text.substr(start, at - start);
            if (quoted.find('\\') == std::string_view::npos) {
                return std::string(quoted.substr(1, quoted.size() - 2));
            }
            const nlohmann::json value = nlohmann::json::parse(quoted, nullptr, false);
            return value.is_string() ? value.get<std::string>() : std::string();
        }
        // Any value: past its end. Nesting is followed with a list of the brackets to close.
        bool value() {
            std::string closers;
            for (;;) {
                space();
                if (at >= text.size()) {
                    return false;
                }
                const char c = text[at];
                if (c == '"') {
                    if (!string()) {
                        return false;
                    }
                } else if (c == '{' || c == '[') {
                    closers.push_back(c == '{' ? '}' : ']');
                    ++at;
                    continue;
                } else if (c == '}' || c == ']') {
                    if (closers.empty() || closers.back() != c) {
                        return false;
                    }
                    closers.pop_back();
                    ++at;
                } else if (c == ',' || c == ':') {
                    if (closers.empty()) {
                        return false;
                    }
                    ++at;
                    continue;
                } else {
                    const std::size_t start = at;
                    while (at < text.size() && std::string_view(" \t\r\n,:[]{}\"").find(text[at]) == std::string_view::npos) {
                        ++at;
                    }
                    if (at == start) {
                        return false;
                    }
                }
                if (closers.empty()) {
                    return true;
                }
            }
        }
        // The items of an array: their texts.
        std::optional<std::vector<std::string_view>> items() {
            std::vector<std::string_view> found;
            if (!take('[')) {
                return std::nullopt;
            }
            space();
            if (take(']')) {
                return found;
            }
            for (;;) {
                space();
                const std::size_t start = at;
                if (!value()) {
                    return std::nullopt;
                }
                found.push_back(text.substr(start, at - start));
                space();
                if (take(',')) {
                    continue;
                }
                if (take(']')) {
                    return found;
                }
                return std::nullopt;
            }
        }
    };
};

// The note an item of the file holds, if it is one. In the oldest form (`counted` false) the turn
// is counted again without the answered notes before it, `answeredBefore` of them.
std::optional<SessionNote> noteOf(const nlohmann::json& item, bool counted, std::int64_t& answeredBefore) {
    if (!item.is_object()) {
        return std::nullopt;
    }
    const auto kind = stringOf(item, "kind");
    const auto text = stringOf(item, "text");
    const auto turn = item.find("turn");
    if (!kind || !text || text->empty() || turn == item.end() || !turn->is_number_integer()) {
        return std::nullopt;
    }
    SessionNote note;
    if (*kind == "stopped") {
        note.kind = SessionNote::Kind::stopped;
    } else if (*kind == "answered") {
        note.kind = SessionNote::Kind::answered;
    } else {
        return std::nullopt;
    }
    note.turn = turn->get<std::int64_t>();
    const std::int64_t least = note.kind == SessionNote::Kind::stopped ? 1 : 0;
    if (note.turn < least) {
        return std::nullopt;
    }
    note.text = bounded(*text);
    if (note.text.empty()) {
        return std::nullopt;
    }
    if (note.kind == SessionNote::Kind::answered) {
        const auto prompt = stringOf(item, "prompt");
        if (!prompt || prompt->empty()) {
            return std::nullopt;
        }
        note.prompt = bounded(*prompt);
    }
    if (const auto detail = stringOf(item, "detail")) {
        note.detail = bounded(*detail);
    }
    if (!counted) {
        note.turn = std::max<std::int64_t>(note.turn - answeredBefore, 0);
        if (note.kind == SessionNote::Kind::answered) {
            ++answeredBefore;
        } else if (note.turn < least) {
            return std::nullopt;
        }
    }
    return note;
}

} // namespace

std::string SessionNote::encoded(const std::vector<SessionNote>& notes) {
    nlohmann::json list = nlohmann::json::array();
    for (const SessionNote& note : notes) {
        nlohmann::json item = {{"kind", note.kind == Kind::stopped ? "stopped" : "answered"},
                               {"turn", note.turn},
                               {"text", bounded(note.text)}};
        if (note.kind == Kind::answered) {
            item["prompt"] = bounded(note.prompt);
        }
        if (note.detail) {
            item["detail"] = bounded(*note.detail);
        }
        list.push_back(std::move(item));
    }
    return JSONWriter::pretty(nlohmann::json{{"notes", std::move(list)}, {"version", version}}) + "\n";
}

std::vector<SessionNote> SessionNote::decoded(std::string_view bytes) {
    const std::optional<NotesLayout> layout = NotesLayout::of(bytes);
    if (!layout || !layout->notes) {
        return {};
    }
    bool counted = false;
    if (layout->version) {
        const nlohmann::json value = nlohmann::json::parse(*layout->version, nullptr, false);
        counted = value.is_number_integer() && value.get<std::int64_t>() >= version;
    }
    std::vector<SessionNote> notes;
    if (!counted) {
        // The oldest form counts each turn again by the answered notes before it: the whole file
        // is read, from its first note.
        const nlohmann::json top = nlohmann::json::parse(bytes, nullptr, false);
        const auto list = top.is_object() ? top.find("notes") : top.end();
        if (!top.is_object() || list == top.end() || !list->is_array()) {
            return {};
        }
        std::int64_t answeredBefore = 0;
        for (const nlohmann::json& item : *list) {
            if (auto note = noteOf(item, false, answeredBefore)) {
                notes.push_back(std::move(*note));
            }
        }
        if (notes.size() > limit) {
            notes.erase(notes.begin(), notes.end() - static_cast<std::ptrdiff_t>(limit));
        }
        return notes;
    }
    // Only the newest are kept: the notes are read from the last, as far as they are needed.
    std::int64_t unused = 0;
    for (auto item = layout->notes->rbegin(); item != layout->notes->rend() && notes.size() < limit; ++item) {
        if (auto note = noteOf(nlohmann::json::parse(*item, nullptr, false), true, unused)) {
            notes.push_back(std::move(*note));
        }
    }
    std::reverse(notes.begin(), notes.end());
    return notes;
}

} // namespace korvanta::app
