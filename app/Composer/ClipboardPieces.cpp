#include "app/Composer/ClipboardPieces.hpp"

#include <nlohmann/json.hpp>

#include "core/Base/JSONWriter.hpp"

namespace korvanta::app {

namespace {

const char* keyOf(ClipboardPiece::Kind kind) { return kind == ClipboardPiece::Kind::text ? "text" : "pill"; }

// The string under "_0" of a piece's value; nothing when the value is not such an object.
std::optional<std::string> payload(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto found = value.find("_0");
    if (found == value.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

std::string ClipboardPieces::encode(const std::vector<ClipboardPiece>& pieces) {
    nlohmann::json array = nlohmann::json::array();
    for (const ClipboardPiece& piece : pieces) {
        array.push_back({{keyOf(piece.kind), {{"_0", piece.value}}}});
    }
    return JSONWriter::compact(array);
}

std::optional<std::vector<ClipboardPiece>> ClipboardPieces::decode(std::string_view data) {
    nlohmann::json array = nlohmann::json::parse(data, nullptr, false);
    if (array.is_discarded() || !array.is_array()) {
        return std::nullopt;
    }
    std::vector<ClipboardPiece> pieces;
    pieces.reserve(array.size());
    for (const nlohmann::json& object : array) {
        if (!object.is_object()) {
            return std::nullopt;
        }
        auto text = object.find("text");
        auto pill = object.find("pill");
        if ((text == object.end()) == (pill == object.end())) {
            return std::nullopt;
        }
        ClipboardPiece::Kind kind = text != object.end() ? ClipboardPiece::Kind::text : ClipboardPiece::Kind::pill;
        auto value = payload(kind == ClipboardPiece::Kind::text ? *text : *pill);
        if (!value || (kind == ClipboardPiece::Kind::pill && !isUUID(*value))) {
            return std::nullopt;
        }
        pieces.push_back({kind, std::move(*value)});
    }
    return pieces;
}

bool ClipboardPieces::isUUID(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace korvanta::app
