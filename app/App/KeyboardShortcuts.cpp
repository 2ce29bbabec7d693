/*
 * Maps a key and a snapshot of the model's state to a decision: which action to take and whether
 * the key is consumed. decide picks one table by state, in a fixed order: modified keys first,
 * then the lightbox, the icon page and last the grid. Nothing here changes the model or remembers
 * earlier keys, so the same press can be decided more than once with no side effect.
 */
#include "app/App/KeyboardShortcuts.hpp"

namespace korvanta::app {

namespace {

using Action = KeyboardShortcuts::Action;
using Decision = KeyboardShortcuts::Decision;
using KeyName = KeyboardShortcuts::KeyName;

// An action chosen through this helper always consumes its key.
Decision acted(Action action) { return Decision{action, true}; }
Decision passed() { return Decision{Action::none, false}; }
// Consumed without an action: the key does nothing and goes no further, whereas a passed key stays
// free for others.
Decision swallowed() { return Decision{Action::none, true}; }

// Characters arrive in lower case, so the letter given must be lower case too; Shift+K then
// matches U'k' as well. The name is tested first because the character has meaning only for
// character keys.
bool isLetter(const KeyboardShortcuts::Key& key, char32_t letter) {
    return key.name == KeyName::character && key.character == letter;
}

} // namespace

// The order decides who wins. Modifiers come before the lightbox, so Ctrl+J there passes on
// instead of stepping a layer. Shift is not tested here, so a shifted key goes to the same table
// as the plain one.
Decision KeyboardShortcuts::decide(const State& state, const Key& key) {
    if (!state.loaded) {
        return passed();
    }
    if (key.control || key.alt || key.meta) {
        return command(state, key);
    }
    if (state.lightbox) {
        return lightbox(key);
    }
    if (state.route == Route::Kind::icon) {
        return detail(state, key);
    }
    return grid(state, key);
}

Decision KeyboardShortcuts::command(const State& state, const Key& key) {
    // Only Ctrl alone (Shift aside) is ours.
    if (!key.control || key.alt || key.meta) {
        return passed();
    }
    const bool detailRoute = state.route == Route::Kind::icon;
    const bool archivePage = state.route == Route::Kind::archived;
    if (key.name == KeyName::erase) {
        if (state.checked) {
            // Checks take precedence over the selection: when they yield no icons the key passes,
            // and does not fall back to the selected icon.
            if (!state.checkedIcons || detailRoute) {
                return passed();
            }
            // Icons on the archive page are already archived, so the same key asks to delete them
            // there.
            return acted(archivePage ? Action::askDeleteChecked : Action::archiveChecked);
        }
        if (!state.selection || !state.selectionShown || detailRoute) {
            return passed();
        }
        return acted(archivePage ? Action::askDeleteSelected : Action::archiveSelected);
    }
    // Shift matters for this key only: Ctrl+Shift+D passes, while Ctrl+Shift+Backspace acts like
    // Ctrl+Backspace.
    if (isLetter(key, U'd') && !key.shift) {
        if (detailRoute || archivePage) {
            return passed();
        }
        if (state.checked) {
            return state.checkedIcons ? acted(Action::duplicateChecked) : passed();
        }
        return state.selection && state.selectionShown ? acted(Action::duplicateSelected) : passed();
    }
    return passed();
}

Decision KeyboardShortcuts::lightbox(const Key& key) {
    if (key.name == KeyName::left || isLetter(key, U'k')) {
        return acted(Action::previousLayer);
    }
    if (key.name == KeyName::right || isLetter(key, U'j')) {
        return acted(Action::nextLayer);
    }
    // Space is matched as a character because keyOf reports code 0x20 that way.
    if (key.name == KeyName::escape || isLetter(key, U' ')) {
        return acted(Action::closeLightbox);
    }
    // Every other plain key stops here.
    return swallowed();
}

Decision KeyboardShortcuts::detail(const State& state, const Key& key) {
    switch (key.name) {
    case KeyName::left:
        return acted(Action::previousIcon);
    case KeyName::right:
        return acted(Action::nextIcon);
    case KeyName::up:
        return acted(Action::previousSlot);
    case KeyName::down:
        return acted(Action::nextSlot);
    case KeyName::escape:
        // Escape undoes one thing at a time: with the prompt shown, the first press hides it and
        // the next goes back.
        return acted(state.promptShown ? Action::hidePrompt : Action::back);
    case KeyName::character:
        if (isLetter(key, U'k')) {
            return acted(Action::previousIcon);
        }
        if (isLetter(key, U'j')) {
            return acted(Action::nextIcon);
        }
        if (isLetter(key, U'p')) {
            return acted(Action::togglePrompt);
        }
        if (isLetter(key, U'l')) {
            return acted(Action::toggleLayers);
        }
        return passed();
    case KeyName::enter:
    case KeyName::erase:
    case KeyName::none:
        return passed();
    }
    return passed();
}

Decision KeyboardShortcuts::grid(const State& state, const Key& key) {
    switch (key.name) {
    case KeyName::left:
        return acted(Action::movePrevious);
    case KeyName::right:
        return acted(Action::moveNext);
    case KeyName::up:
        return acted(Action::moveUp);
    case KeyName::down:
        return acted(Action::moveDown);
    case KeyName::enter:
        // While checks are present Enter opens nothing, and it is consumed so that nothing else
        // acts on it either.
        if (state.checked) {
            return swallowed();
        }
        // A selected icon that the list does not show cannot be opened, so Enter passes.
        return state.selection && state.selectionShown ? acted(Action::openSelected) : passed();
    case KeyName::escape:
        // Escape takes the first that applies: checks, back stack, selection. With checks and a
        // back stack entry, one press clears the checks and the next goes back.
        if (state.checked) {
            return acted(Action::clearChecked);
        }
        if (state.backStack) {
            return acted(Action::back);
        }
        // Whether the selected icon is shown is not asked here, so Escape clears a selection that
        // is out of view too.
        if (!state.selection) {
            return passed();
        }
        return acted(Action::clearSelection);
    case KeyName::character:
        if (isLetter(key, U'k')) {
            return acted(Action::movePrevious);
        }
        if (isLetter(key, U'j')) {
            return acted(Action::moveNext);
        }
        return passed();
    case KeyName::erase:
    case KeyName::none:
        return passed();
    }
    return passed();
}

// The words match the enumerators, so a renamed or added action needs its line here. The switch
// has no default, which lets a compiler warn about a missing one; a value outside the list gives
// "unknown".
std::string KeyboardShortcuts::name(Action action) {
    switch (action) {
    case Action::none: return "none";
    case Action::archiveChecked: return "archiveChecked";
    case Action::askDeleteChecked: return "askDeleteChecked";
    case Action::archiveSelected: return "archiveSelected";
    case Action::askDeleteSelected: return "askDeleteSelected";
    case Action::duplicateChecked: return "duplicateChecked";
    case Action::duplicateSelected: return "duplicateSelected";
    case Action::previousLayer: return "previousLayer";
    case Action::nextLayer: return "nextLayer";
    case Action::closeLightbox: return "closeLightbox";
    case Action::previousIcon: return "previousIcon";
    case Action::nextIcon: return "nextIcon";
    case Action::previousSlot: return "previousSlot";
    case Action::nextSlot: return "nextSlot";
    case Action::hidePrompt: return "hidePrompt";
    case Action::togglePrompt: return "togglePrompt";
    case Action::toggleLayers: return "toggleLayers";
    case Action::back: return "back";
    case Action::movePrevious: return "movePrevious";
    case Action::moveNext: return "moveNext";
    case Action::moveUp: return "moveUp";
    case Action::moveDown: return "moveDown";
    case Action::openSelected: return "openSelected";
    case Action::clearChecked: return "clearChecked";
    case Action::clearSelection: return "clearSelection";
    }
    return "unknown";
}

} // namespace korvanta::app
