#include "app/Composer/ComposerKeys.hpp"

#include <QKeyEvent>
#include <QKeySequence>

namespace korvanta::app {

ComposerKeys::Action ComposerKeys::actionFor(const QKeyEvent& event, bool composing) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (composing) {
            return Action::none;
        }
        // Only Shift counts: with it the line breaks, with any other modifiers the turn goes.
        return modifiers.testFlag(Qt::ShiftModifier) ? Action::lineBreak : Action::submit;
    case Qt::Key_Escape:
        return composing ? Action::none : Action::leave;
    case Qt::Key_Tab:
        return modifiers == Qt::NoModifier ? Action::next : Action::none;
    case Qt::Key_Backtab:
        return Action::previous;
    default:
        break;
    }
    if (event.key() == Qt::Key_V && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        return Action::pastePlain;
    }
    if (event.matches(QKeySequence::Copy)) {
        return Action::copy;
    }
    if (event.matches(QKeySequence::Cut)) {
        return Action::cut;
    }
    if (event.matches(QKeySequence::Paste)) {
        return Action::paste;
    }
    return Action::none;
}

} // namespace korvanta::app
