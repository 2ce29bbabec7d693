#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <QString>

#include "app/Composer/ComposerDraft.hpp"

class QMimeData;

namespace korvanta::app {

// A copied composer selection on the clipboard: the composer's own flavour (`type`, the pieces
// of ClipboardPieces) beside the prompt text as "text/plain", and nothing else (no rich text).
// The flavour carries pills only by id: the pills of recent copies are kept in a process-wide
// registry, so pills survive a paste within one run and a copy from an earlier run pastes as its
// text. GUI thread only.
class ComposerClipboard {
public:
    ComposerClipboard() = delete;

    // The application's bundle identifier followed by ".composer-draft", as a MIME type.
    static QString type();
    // Pills the registry keeps at most, unless one copy alone holds more.
    static constexpr std::size_t registryLimit = 32;

    // The two flavours of a draft; registers its pills (the registry is emptied first when they
    // would bring it above the limit).
    static std::unique_ptr<QMimeData> mimeData(const ComposerDraft& draft);
    // Registers the draft's pills and sets the composer's flavour on `mime`.
    static void write(const ComposerDraft& draft, QMimeData& mime);
    // The draft of a copied selection: its text, and the pills the registry still holds. Nothing
    // when `mime` has no composer flavour or it does not read.
    static std::optional<ComposerDraft> read(const QMimeData* mime);

    static std::size_t registrySize();
};

} // namespace korvanta::app
