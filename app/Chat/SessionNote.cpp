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
    const nlohmann::json top = nlohmann::json::parse(bytes, nullptr, false);
    if (!top.is_object()) {
        return {};
    }
    const auto list = top.find("notes");
    if (list == top.end() || !list->is_array()) {
        return {};
    }
    const auto versionMember = top.find("version");
    const bool counted = versionMember != top.end() && versionMember->is_number_integer() &&
                         versionMember->get<std::int64_t>() >= version;
    // In the oldest form every answered note before a note took a turn's place.
    std::int64_t answeredBefore = 0;
    std::vector<SessionNote> notes;
    for (const nlohmann::json& item : *list) {
        if (!item.is_object()) {
            continue;
        }
        const auto kind = stringOf(item, "kind");
        const auto text = stringOf(item, "text");
        const auto turn = item.find("turn");
        if (!kind || !text || text->empty() || turn == item.end() || !turn->is_number_integer()) {
            continue;
        }
        SessionNote note;
        if (*kind == "stopped") {
            note.kind = Kind::stopped;
        } else if (*kind == "answered") {
            note.kind = Kind::answered;
        } else {
            continue;
        }
        note.turn = turn->get<std::int64_t>();
        const std::int64_t least = note.kind == Kind::stopped ? 1 : 0;
        if (note.turn < least) {
            continue;
        }
        note.text = bounded(*text);
        if (note.text.empty()) {
            continue;
        }
        if (note.kind == Kind::answered) {
            const auto prompt = stringOf(item, "prompt");
            if (!prompt || prompt->empty()) {
                continue;
            }
            note.prompt = bounded(*prompt);
        }
        if (const auto detail = stringOf(item, "detail")) {
            note.detail = bounded(*detail);
        }
        if (!counted) {
            note.turn = std::max<std::int64_t>(note.turn - answeredBefore, 0);
            if (note.kind == Kind::answered) {
                ++answeredBefore;
            } else if (note.turn < least) {
                continue;
            }
        }
        notes.push_back(std::move(note));
    }
    if (notes.size() > limit) {
        notes.erase(notes.begin(), notes.end() - static_cast<std::ptrdiff_t>(limit));
    }
    return notes;
}

} // namespace korvanta::app
