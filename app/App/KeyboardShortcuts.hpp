#pragma once

#include <string>

#include "app/Project/Route.hpp"

namespace korvanta::app {

// What a key press does in a project window, decided from the window's state alone: arrows and
// a few letters move through the grid, the detail view and the layer viewer, Escape and Return
// leave and open, Ctrl+D duplicates and Ctrl+Delete archives. Pure: the monitor that feeds it
// and carries out its answer is KeyMonitor.
class KeyboardShortcuts {
public:
    KeyboardShortcuts() = delete;

    enum class KeyName { left, right, up, down, enter, escape, erase, character, none };

    // One key-down: its name, the lower-cased character of a character key, and the modifiers.
    // Ctrl is the command modifier; Alt and Meta (Super) count as modifiers too; Shift only
    // tells Ctrl+Shift+D from Ctrl+D.
    struct Key {
        KeyName name = KeyName::none;
        char32_t character = 0;
        bool control = false;
        bool alt = false;
        bool meta = false;
        bool shift = false;

        static Key named(KeyName name) { return Key{name}; }
        static Key letter(char32_t character) { return Key{KeyName::character, character}; }
        Key withControl() const {
            Key key = *this;
            key.control = true;
            return key;
        }
    };

    // The window's state at the moment of the press.
    struct State {
        bool loaded = true;
        Route::Kind route = Route::Kind::library;
        bool lightbox = false;
        bool promptShown = false;
        // A multi-selection exists (even an empty one), and whether it holds shown icons.
        bool checked = false;
        bool checkedIcons = false;
        // An icon is selected, and whether the current grid shows it.
        bool selection = false;
        bool selectionShown = false;
        bool backStack = false;
    };

    enum class Action {
        none,
        archiveChecked,
        askDeleteChecked,
        archiveSelected,
        askDeleteSelected,
        duplicateChecked,
        duplicateSelected,
        previousLayer,
        nextLayer,
        closeLightbox,
        previousIcon,
        nextIcon,
        previousSlot,
        nextSlot,
        hidePrompt,
        togglePrompt,
        toggleLayers,
        back,
        movePrevious,
        moveNext,
        moveUp,
        moveDown,
        openSelected,
        clearChecked,
        clearSelection,
    };

    // The action and whether the press is consumed (a consumed press goes no further; a press
    // that is not consumed reaches the menus and the focused control).
    struct Decision {
        Action action = Action::none;
        bool consumed = false;
        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const State& state, const Key& key);

    // The action's name, for messages and tests.
    static std::string name(Action action);

private:
    static Decision command(const State& state, const Key& key);
    static Decision lightbox(const Key& key);
    static Decision detail(const State& state, const Key& key);
    static Decision grid(const State& state, const Key& key);
};

} // namespace korvanta::app
