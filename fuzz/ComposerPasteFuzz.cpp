// Any application may put the composer's clipboard flavour or an icon drag's payload on the
// clipboard or into a drag: reading either never crashes, takes a payload whole or not at all,
// and what reads writes back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/Composer/ClipboardPieces.hpp"
#include "app/Composer/IconDragItems.hpp"

using korvanta::app::ClipboardPiece;
using korvanta::app::ClipboardPieces;
using korvanta::app::IconDragItems;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto pieces = ClipboardPieces::decode(bytes)) {
        for (const ClipboardPiece& piece : *pieces) {
            if (piece.kind == ClipboardPiece::Kind::pill && !ClipboardPieces::isUUID(piece.value)) {
                std::abort();
            }
        }
        if (ClipboardPieces::decode(ClipboardPieces::encode(*pieces)) != pieces) {
            std::abort();
        }
    }
    if (auto items = IconDragItems::decode(bytes)) {
        if (IconDragItems::decode(items->encode()) != items) {
            std::abort();
        }
    }
    return 0;
}
