#pragma once

class QKeyEvent;

namespace korvanta::app {

// What a key press in the composer's field does, before the text field sees it. Everything not
// listed is the text field's own (typing, moving, selecting, undo and redo).
class ComposerKeys {
public:
    ComposerKeys() = delete;

    enum class Action {
        none,        // the text field's own
        submit,      // Return or Enter, without Shift
        lineBreak,   // Return or Enter with Shift
        leave,       // Escape: the field gives up the focus
        next,        // Tab
        previous,    // Shift+Tab
        copy,
        cut,
        paste,
        pastePlain,  // Ctrl+Shift+V: the clipboard's plain text, pills and images ignored
    };

    // While an input method composes, Return and Enter are its own.
    static Action actionFor(const QKeyEvent& event, bool composing);
};

} // namespace korvanta::app
