// What a key press does in a project window, from the window's state alone: one table over the
// route, the layer viewer, the multi-selection, the selection, the back stack, the modifiers
// and the key.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/App/KeyboardShortcuts.hpp"

namespace korvanta::app {
namespace {

using Key = KeyboardShortcuts::Key;
using KeyName = KeyboardShortcuts::KeyName;
using State = KeyboardShortcuts::State;
using Action = KeyboardShortcuts::Action;
using Kind = Route::Kind;

// The window's state in one word each: "-" for none.
struct Row {
    // The words in these fields are matched exactly by stateOf and nothing checks their spelling:
    // an unknown word falls back to a default instead of failing, so a misspelt route is tested as
    // a loaded library page.
    const char* route;    // library, set, favorites, archived, icon, loading
    const char* lightbox; // "lightbox" or "-"
    const char* checked;  // "none" (no multi-selection), "empty", "icons"
    // A selection can exist without being shown, and the table keeps the two apart: on a set page
    // Return passes for "hidden", while Escape still clears it.
    const char* selection; // "none", "hidden" (selected but not shown), "shown"
    const char* back;     // "back" or "-"
    const char* extra;    // "prompt" or "-"
    const char* modifiers; // "", "ctrl", "ctrl+shift", "alt", "meta", "ctrl+alt", "shift"
    // Written in the table without modifiers; keyOf adds those named in the field above.
    Key key;
    Action action;
    // Separate from the action, since a key can be swallowed without doing anything: Return during
    // a multi-selection expects Action::none with true, while Return with nothing selected expects
    // Action::none with false.
    bool consumed;
};

// Spells a row's words out as the flags that decide() reads. The fields are C strings, so each is
// made a std::string before the comparison; == on the bare pointers would compare addresses, not
// text.
State stateOf(const Row& row) {
    State state;
    const std::string route = row.route;
    // Loading is a flag and not a route: a "loading" row also falls through the chain below to
    // Kind::library, so this flag is all that sets it apart from a "library" row.
    state.loaded = route != "loading";
    state.route = route == "set" ? Kind::set
                : route == "favorites" ? Kind::favorites
                : route == "archived" ? Kind::archived
                : route == "icon" ? Kind::icon
                : Kind::library;
    state.lightbox = std::string(row.lightbox) == "lightbox";
    // One word gives two flags: "none" is false and false, "empty" is true and false, "icons" is
    // true and true. A multi-selection with icons but not under way therefore cannot be written in
    // a row.
    state.checked = std::string(row.checked) != "none";
    state.checkedIcons = std::string(row.checked) == "icons";
    // Split in the same way: "hidden" sets the first flag alone, "shown" sets both, and "none"
    // sets neither.
    state.selection = std::string(row.selection) != "none";
    state.selectionShown = std::string(row.selection) == "shown";
    state.backStack = std::string(row.back) == "back";
    // Set whatever the route or the viewer, which lets a row put the prompt and the layer viewer
    // up together; Escape must then close the viewer first.
    state.promptShown = std::string(row.extra) == "prompt";
    return state;
}

// Builds the key to press from the row's bare key and its modifier words. All four flags are
// assigned, so an empty string means that no modifier is held.
Key keyOf(const Row& row) {
    // Works on a copy: the row stays as it was written, and its bare key is what the failure text
    // prints.
    Key key = row.key;
    const std::string modifiers = row.modifiers;
    // A substring search lets one field hold several modifiers: "ctrl+shift" sets control and
    // shift and leaves alt and meta false. It works because none of the four words contains
    // another; a new modifier word must keep to that.
    key.control = modifiers.find("ctrl") != std::string::npos;
    key.alt = modifiers.find("alt") != std::string::npos;
    key.meta = modifiers.find("meta") != std::string::npos;
    key.shift = modifiers.find("shift") != std::string::npos;
    return key;
}

// Short names that keep each row of the table on one line. They carry no modifiers of their own.
const Key left = Key::named(KeyName::left);
const Key right = Key::named(KeyName::right);
const Key up = Key::named(KeyName::up);
const Key down = Key::named(KeyName::down);
const Key enter = Key::named(KeyName::enter);
const Key escape = Key::named(KeyName::escape);
const Key erase = Key::named(KeyName::erase);
// A key without a name the table knows, not to be confused with Action::none, which is an outcome.
// Its row expects the press to pass through.
const Key none = Key::named(KeyName::none);
// Keys told apart by their character, the space bar included, which is written U' '. Letters stay
// lower case even with Shift, which is given as a modifier: U'j' with "shift" still moves to the
// next icon.
Key letter(char32_t c) { return Key::letter(c); }

// Rows do not depend on each other, as state and key are built afresh for each, so they can be
// added or reordered freely. Where several rules could apply, the rows fix which one wins: on a
// set page Escape ends a multi-selection before it goes back, and goes back before it clears the
// selection.
TEST(KeyboardShortcuts, TheTableOfKeys) {
    // Each row reads as state, modifiers, key, expected action, expected consumed. Every row that
    // expects an action also expects the key to be consumed; only Action::none comes with either
    // value.
    const std::vector<Row> rows = {
        // Still loading: nothing is ours.
        {"loading", "-", "none", "shown", "-", "-", "", right, Action::none, false},
        {"loading", "-", "icons", "shown", "-", "-", "ctrl", erase, Action::none, false},
        // Grid moves; Shift changes nothing.
        {"library", "-", "none", "shown", "-", "-", "", left, Action::movePrevious, true},
        {"set", "-", "none", "none", "-", "-", "", letter(U'k'), Action::movePrevious, true},
        {"favorites", "-", "none", "shown", "-", "-", "", right, Action::moveNext, true},
        {"library", "-", "none", "shown", "-", "-", "shift", letter(U'j'), Action::moveNext, true},
        {"archived", "-", "none", "shown", "-", "-", "", up, Action::moveUp, true},
        {"set", "-", "none", "shown", "-", "-", "", down, Action::moveDown, true},
        // Grid Return (and the keypad's Enter, the same name).
        {"set", "-", "none", "shown", "-", "-", "", enter, Action::openSelected, true},
        {"set", "-", "none", "hidden", "-", "-", "", enter, Action::none, false},
        {"set", "-", "none", "none", "-", "-", "", enter, Action::none, false},
        {"set", "-", "empty", "shown", "-", "-", "", enter, Action::none, true},
        {"set", "-", "icons", "shown", "-", "-", "", enter, Action::none, true},
        // Grid Escape: the first rule that applies.
        {"set", "-", "empty", "shown", "back", "-", "", escape, Action::clearChecked, true},
        {"set", "-", "none", "shown", "back", "-", "", escape, Action::back, true},
        {"set", "-", "none", "none", "-", "-", "", escape, Action::none, false},
        {"set", "-", "none", "hidden", "-", "-", "", escape, Action::clearSelection, true},
        // Other grid keys pass.
        {"library", "-", "none", "shown", "-", "-", "", erase, Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "", letter(U'p'), Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "", none, Action::none, false},
        // The detail view.
        {"icon", "-", "none", "none", "back", "-", "", left, Action::previousIcon, true},
        {"icon", "-", "none", "none", "-", "-", "", letter(U'k'), Action::previousIcon, true},
        {"icon", "-", "none", "none", "-", "-", "", right, Action::nextIcon, true},
        {"icon", "-", "none", "none", "-", "-", "shift", letter(U'j'), Action::nextIcon, true},
        {"icon", "-", "none", "none", "-", "-", "", up, Action::previousSlot, true},
        {"icon", "-", "none", "none", "-", "-", "", down, Action::nextSlot, true},
        {"icon", "-", "none", "none", "back", "prompt", "", escape, Action::hidePrompt, true},
        {"icon", "-", "none", "none", "back", "-", "", escape, Action::back, true},
        {"icon", "-", "none", "none", "-", "-", "", letter(U'p'), Action::togglePrompt, true},
        {"icon", "-", "none", "none", "-", "-", "", letter(U'l'), Action::toggleLayers, true},
        {"icon", "-", "none", "shown", "-", "-", "", enter, Action::none, false},
        {"icon", "-", "none", "shown", "-", "-", "", erase, Action::none, false},
        {"icon", "-", "none", "shown", "-", "-", "", letter(U'x'), Action::none, false},
        // The layer viewer swallows every plain key.
        {"icon", "lightbox", "none", "none", "-", "-", "", left, Action::previousLayer, true},
        {"icon", "lightbox", "none", "none", "-", "-", "", letter(U'k'), Action::previousLayer, true},
        {"icon", "lightbox", "none", "none", "-", "-", "", right, Action::nextLayer, true},
        {"icon", "lightbox", "none", "none", "-", "-", "", letter(U'j'), Action::nextLayer, true},
        {"icon", "lightbox", "none", "none", "-", "prompt", "", escape, Action::closeLightbox, true},
        {"icon", "lightbox", "none", "none", "-", "-", "", letter(U' '), Action::closeLightbox, true},
        {"icon", "lightbox", "none", "none", "-", "-", "", enter, Action::none, true},
        {"icon", "lightbox", "none", "none", "-", "-", "", up, Action::none, true},
        {"icon", "lightbox", "none", "none", "-", "-", "", letter(U'p'), Action::none, true},
        // Ctrl+Delete archives, or asks on the archive page; not on the detail view.
        {"set", "-", "icons", "shown", "-", "-", "ctrl", erase, Action::archiveChecked, true},
        {"library", "-", "empty", "shown", "-", "-", "ctrl", erase, Action::none, false},
        {"archived", "-", "icons", "shown", "-", "-", "ctrl", erase, Action::askDeleteChecked, true},
        {"icon", "-", "icons", "shown", "-", "-", "ctrl", erase, Action::none, false},
        {"favorites", "-", "none", "shown", "-", "-", "ctrl", erase, Action::archiveSelected, true},
        {"favorites", "-", "none", "shown", "-", "-", "ctrl+shift", erase, Action::archiveSelected, true},
        {"archived", "-", "none", "shown", "-", "-", "ctrl", erase, Action::askDeleteSelected, true},
        {"set", "-", "none", "hidden", "-", "-", "ctrl", erase, Action::none, false},
        {"set", "-", "none", "none", "-", "-", "ctrl", erase, Action::none, false},
        {"icon", "-", "none", "shown", "-", "-", "ctrl", erase, Action::none, false},
        {"icon", "lightbox", "none", "none", "-", "-", "ctrl", erase, Action::none, false},
        // Ctrl+D duplicates on the set, library and favourites pages.
        {"set", "-", "icons", "shown", "-", "-", "ctrl", letter(U'd'), Action::duplicateChecked, true},
        {"set", "-", "empty", "shown", "-", "-", "ctrl", letter(U'd'), Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "ctrl", letter(U'd'), Action::duplicateSelected, true},
        {"favorites", "-", "none", "hidden", "-", "-", "ctrl", letter(U'd'), Action::none, false},
        {"archived", "-", "none", "shown", "-", "-", "ctrl", letter(U'd'), Action::none, false},
        {"icon", "-", "none", "shown", "-", "-", "ctrl", letter(U'd'), Action::none, false},
        {"icon", "lightbox", "none", "shown", "-", "-", "ctrl", letter(U'd'), Action::none, false},
        // Ctrl+Shift+D belongs to the menus, and other modifiers are not ours.
        {"library", "-", "none", "shown", "-", "-", "ctrl+shift", letter(U'd'), Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "alt", letter(U'd'), Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "meta", letter(U'd'), Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "ctrl+alt", letter(U's'), Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "ctrl", right, Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "alt", right, Action::none, false},
        {"icon", "lightbox", "none", "shown", "-", "-", "alt", escape, Action::none, false},
        {"library", "-", "none", "shown", "-", "-", "ctrl", letter(U'n'), Action::none, false},
    };
    for (const Row& row : rows) {
        // The decision rests on these two arguments; no window or event loop is needed to test it.
        const KeyboardShortcuts::Decision decision = KeyboardShortcuts::decide(stateOf(row), keyOf(row));
        // Names the failing row, since all rows share the same two checks below. The first operand
        // is made a std::string because two C strings cannot be joined with +. The key is printed
        // as two numbers, its name's enum value and its character's code, so a character of U'd'
        // reads as 100.
        const std::string where = std::string(row.route) + " " + row.lightbox + " checked=" + row.checked +
                                  " selection=" + row.selection + " " + row.back + " " + row.extra + " [" +
                                  row.modifiers + "] key " + std::to_string(static_cast<int>(row.key.name)) + "/" +
                                  std::to_string(static_cast<unsigned>(row.key.character));
        // Compared by name so that a failure shows words instead of enum numbers. EXPECT, unlike
        // ASSERT, lets the loop go on, so one run reports every row that differs.
        EXPECT_EQ(KeyboardShortcuts::name(decision.action), KeyboardShortcuts::name(row.action)) << where;
        EXPECT_EQ(decision.consumed, row.consumed) << where;
    }
}

} // namespace
} // namespace korvanta::app
