#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::app {

// One piece of a copied composer selection as the clipboard carries it: a run of text, or a
// pill by its token's id (the standard upper-case UUID text).
struct ClipboardPiece {
    enum class Kind { text, pill };
    Kind kind = Kind::text;
    std::string value;

    static ClipboardPiece text(std::string text) { return {Kind::text, std::move(text)}; }
    static ClipboardPiece pill(std::string id) { return {Kind::pill, std::move(id)}; }
    bool operator==(const ClipboardPiece&) const = default;
};

// The composer's own clipboard flavour: a compact JSON array of one-key objects,
// `{"text":{"_0":"hi"}}` and `{"pill":{"_0":"<UUID>"}}`, in draft order. Any application may
// write the flavour, so reading is strict: a piece with neither or both keys, a value of another
// type or a pill id that is no UUID fails the whole array. Members it does not know are ignored.
class ClipboardPieces {
public:
    ClipboardPieces() = delete;

    static std::string encode(const std::vector<ClipboardPiece>& pieces);
    static std::optional<std::vector<ClipboardPiece>> decode(std::string_view data);

    // 8-4-4-4-12 hexadecimal digits (either case).
    static bool isUUID(std::string_view text);
};

} // namespace korvanta::app
