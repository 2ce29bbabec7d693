#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace korvanta::app {

class MenuContent;

// One entry of a menu: an item that runs a closure when chosen, a separator, a section header,
// or an item that opens a submenu. An item without `run` does nothing when chosen.
struct ActionMenuItem {
    enum class Kind { Item, Separator, Header, Submenu };

    Kind kind = Kind::Item;
    QString title;
    std::optional<QString> subtitle;
    bool checked = false;
    bool enabled = true;
    std::function<void()> run;
    // Submenu: its entries, owned by the menu that holds this entry.
    MenuContent* submenu = nullptr;

    static ActionMenuItem item(QString title, std::function<void()> run) {
        ActionMenuItem entry;
        entry.title = std::move(title);
        entry.run = std::move(run);
        return entry;
    }
    static ActionMenuItem separator() {
        ActionMenuItem entry;
        entry.kind = Kind::Separator;
        return entry;
    }
    static ActionMenuItem header(QString title) {
        ActionMenuItem entry;
        entry.kind = Kind::Header;
        entry.title = std::move(title);
        entry.enabled = false;
        return entry;
    }
    // Runs `run` when it is set.
    void fire() const {
        if (run) {
            run();
        }
    }
};

} // namespace korvanta::app
