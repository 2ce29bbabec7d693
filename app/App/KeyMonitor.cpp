/*
 * Turns the key events of one window into actions on the project model. The event filter first
 * lets go of keys that belong to the focused control, then keyOf and stateOf reduce the event and
 * the model to plain values for KeyboardShortcuts::decide, and perform carries out the chosen
 * action. A press can come through twice, first as a shortcut override, which is only decided,
 * then as the key press, which is decided again and performed. No key state is kept between
 * events.
 */
#include "app/App/KeyMonitor.hpp"

#include <QKeyEvent>
#include <QQuickItem>

#include "app/Look/FocusFollower.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {

using Action = KeyboardShortcuts::Action;
using KeyName = KeyboardShortcuts::KeyName;

// The selection can name an icon that the present list does not show; that counts as nothing here.
// Both stateOf and perform use this lookup, so the decision and the action go by the same rule.
// The icon is returned as a copy, which stays valid while the model changes.
std::optional<IconSnapshot> selectedShown(ProjectModel& model) {
    if (!model.selection()) {
        return std::nullopt;
    }
    for (const IconSnapshot& icon : model.shownIcons()) {
        if (icon.id == *model.selection()) {
            return icon;
        }
    }
    return std::nullopt;
}

} // namespace

KeyMonitor::KeyMonitor(QObject* parent) : QObject(parent) {}

// The QPointer is null when the window was destroyed first, so a dead window is not touched.
KeyMonitor::~KeyMonitor() {
    if (window_) {
        window_->removeEventFilter(this);
    }
}

void KeyMonitor::setWindow(QQuickWindow* window) {
    if (window_ == window) {
        return;
    }
    // The filter leaves the old window before the new one gets it, so one window at most is
    // watched. A null window only detaches.
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
    }
    emit windowChanged();
}

ProjectModel* KeyMonitor::model() const { return model_; }

void KeyMonitor::setModel(ProjectModel* model) {
    if (model_ == model) {
        return;
    }
    model_ = model;
    emit modelChanged();
}

QObject* KeyMonitor::modelObject() const { return model_; }

// An object of another type casts to null and so clears the model, just as null does.
void KeyMonitor::setModelObject(QObject* model) { setModel(qobject_cast<ProjectModel*>(model)); }

KeyboardShortcuts::Key KeyMonitor::keyOf(const QKeyEvent& event) {
    KeyboardShortcuts::Key key;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    key.control = modifiers.testFlag(Qt::ControlModifier);
    key.alt = modifiers.testFlag(Qt::AltModifier);
    key.meta = modifiers.testFlag(Qt::MetaModifier);
    key.shift = modifiers.testFlag(Qt::ShiftModifier);
    const int code = event.key();
    switch (code) {
    case Qt::Key_Left:
        key.name = KeyName::left;
        return key;
    case Qt::Key_Right:
        key.name = KeyName::right;
        return key;
    case Qt::Key_Up:
        key.name = KeyName::up;
        return key;
    case Qt::Key_Down:
        key.name = KeyName::down;
        return key;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key.name = KeyName::enter;
        return key;
    case Qt::Key_Escape:
        key.name = KeyName::escape;
        return key;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        key.name = KeyName::erase;
        return key;
    default:
        break;
    }
    // Under Ctrl the event's text is a control character: printable keys are read from the key
    // code, the rest from the text.
    if (code >= 0x20 && code <= 0x7e) {
        key.name = KeyName::character;
        // Qt's codes for letters are the upper-case ones, with or without Shift: Ctrl+D arrives as
        // 0x44 and becomes 'd', the form the key table compares with. Shift itself is kept in
        // key.shift.
        key.character = QChar(code).toLower().unicode();
        return key;
    }
    const QString text = event.text();
    // Keys outside printable ASCII end up here: É has the code 0xc9 and its text gives 'é'. Empty
    // text or a control character falls through to KeyName::none.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        key.name = KeyName::character;
        const QString lower = text.toLower();
        key.character = lower.at(0).isHighSurrogate() && lower.size() > 1
                            ? QChar::surrogateToUcs4(lower.at(0), lower.at(1))
                            : lower.at(0).unicode();
        return key;
    }
    key.name = KeyName::none;
    return key;
}

KeyboardShortcuts::State KeyMonitor::stateOf(ProjectModel& model) {
    KeyboardShortcuts::State state;
    state.loaded = model.loaded();
    state.route = model.route().kind;
    state.lightbox = model.lightbox().has_value();
    state.promptShown = model.promptShown();
    state.checked = model.checked().has_value();
    // Checks can be present and still yield no icons; the key table treats that differently from
    // having no checks, so both facts are passed on.
    state.checkedIcons = state.checked && !model.iconCommands().checkedIcons().empty();
    state.selection = model.selection().has_value();
    state.selectionShown = state.selection && selectedShown(model).has_value();
    state.backStack = !model.backStack().entries.empty();
    return state;
}

// The action and the consumed flag are separate: a swallowed key performs nothing and still
// returns true.
bool KeyMonitor::handleKey(ProjectModel& model, const KeyboardShortcuts::Key& key) {
    const KeyboardShortcuts::Decision decision = KeyboardShortcuts::decide(stateOf(model), key);
    perform(model, decision.action);
    return decision.consumed;
}

void KeyMonitor::perform(ProjectModel& model, Action action) {
    IconCommands& commands = model.iconCommands();
    switch (action) {
    case Action::none:
        return;
    case Action::archiveChecked:
    case Action::duplicateChecked: {
        // Icons and checks are copied before the checks are cleared; read afterwards,
        // model.checked() would be empty and the command would get no checks.
        const std::vector<IconSnapshot> icons = commands.checkedIcons();
        const IconCommands::Checks checks = model.checked();
        model.setChecked(std::nullopt);
        if (action == Action::archiveChecked) {
            commands.setArchived(icons, true, checks);
        } else {
            commands.duplicate(icons, checks);
        }
        return;
    }
    case Action::askDeleteChecked:
        // Unlike archiving and duplicating, this branch does not clear the checks itself; it only
        // hands the icons over as a pending delete.
        commands.setPendingDelete(commands.checkedIcons());
        return;
    case Action::archiveSelected:
    case Action::askDeleteSelected:
    case Action::duplicateSelected:
    case Action::openSelected: {
        // The action carries no icon, so it is looked up again. A caller can also use perform
        // without decide, so the icon may be missing, and then nothing happens.
        const std::optional<IconSnapshot> icon = selectedShown(model);
        if (!icon) {
            return;
        }
        if (action == Action::archiveSelected) {
            commands.setArchived({*icon}, true, std::nullopt);
        } else if (action == Action::askDeleteSelected) {
            commands.setPendingDelete({*icon});
        } else if (action == Action::duplicateSelected) {
            commands.duplicate({*icon}, std::nullopt);
        } else {
            model.open(*icon, std::nullopt);
        }
        return;
    }
    case Action::previousLayer:
        model.stepLayer(-1);
        return;
    case Action::nextLayer:
        model.stepLayer(1);
        return;
    case Action::closeLightbox:
        model.setLightbox(std::nullopt);
        return;
    case Action::previousIcon:
        model.showNeighbor(-1);
        return;
    case Action::nextIcon:
        model.showNeighbor(1);
        return;
    case Action::previousSlot:
        model.stepSlot(-1);
        return;
    case Action::nextSlot:
        model.stepSlot(1);
        return;
    case Action::hidePrompt:
        model.setPromptShown(false);
        return;
    case Action::togglePrompt:
        model.setPromptShown(!model.promptShown());
        return;
    case Action::toggleLayers:
        model.setLayersShown(!model.layersShown());
        return;
    case Action::back:
        model.back();
        return;
    case Action::movePrevious:
        model.moveSelection(-1);
        // Emitted after the step, so a listener reads the selection as the move left it. The four
        // moves emit it even if the selection stayed where it was.
        emit model.selectionKeyed();
        return;
    case Action::moveNext:
        model.moveSelection(1);
        emit model.selectionKeyed();
        return;
    case Action::moveUp:
        model.moveSelectionVertically(-1);
        emit model.selectionKeyed();
        return;
    case Action::moveDown:
        model.moveSelectionVertically(1);
        emit model.selectionKeyed();
        return;
    case Action::clearChecked:
        model.setChecked(std::nullopt);
        return;
    case Action::clearSelection:
        model.setSelection(std::nullopt);
        model.warmSoon(std::nullopt);
        return;
    }
}

// The classes are matched by name through the meta-object, which needs none of Qt's private
// headers. Derived types match too, such as the TextField and TextArea of Qt Quick Controls. No
// focus means no text.
bool KeyMonitor::takesText(const QObject* focus) {
    if (focus == nullptr) {
        return false;
    }
    if (focus->inherits("QQuickTextInput")) {
        return true;
    }
    return focus->inherits("QQuickTextEdit") && !focus->property("readOnly").toBool();
}

bool KeyMonitor::keepsKeys(const QObject* focus) {
    if (takesText(focus)) {
        return true;
    }
    // An open menu or popover shares the window: its keys are its own.
    for (auto* item = qobject_cast<const QQuickItem*>(focus); item != nullptr; item = item->parentItem()) {
        // The walk starts at the focused item itself and climbs its visual parents, so a control
        // deep inside a menu is found as well. A focus object that is not a QQuickItem gives null
        // and skips the loop.
        if (item->inherits("QQuickPopupItem")) {
            return true;
        }
    }
    return false;
}

// Installed on the window, this runs before the focused item gets the key. Returning false lets Qt
// deliver the event as usual; returning true ends it here.
bool KeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return false;
    }
    // Must come before anything that dereferences the model: both pointers turn null when their
    // objects are destroyed, and a closed model takes no keys.
    if (watched != window_ || !window_ || !model_ || model_->isClosed()) {
        return false;
    }
    if (keepsKeys(window_->focusObject())) {
        return false;
    }
    // The cast holds because only KeyPress and ShortcutOverride get this far, and Qt sends both as
    // QKeyEvent.
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    // Space, Return and Enter press the control the keyboard reached (a slider takes the arrows).
    if (FocusFollower::takesKey(window_, *keyEvent)) {
        return false;
    }
    const KeyboardShortcuts::Key key = keyOf(*keyEvent);
    // Qt sends the override before it matches shortcuts. Performing the action here as well would
    // carry out one press twice.
    if (type == QEvent::ShortcutOverride) {
        // Decided only: the press itself follows when the override is accepted.
        if (KeyboardShortcuts::decide(stateOf(*model_), key).consumed) {
            event->accept();
            return true;
        }
        return false;
    }
    // The state is read afresh, so the press acts on the model as it is now, not as it was at the
    // override.
    if (handleKey(*model_, key)) {
        event->accept();
        return true;
    }
    return false;
}

} // namespace korvanta::app
