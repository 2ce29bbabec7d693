#pragma once

#include <string>
#include <vector>

namespace korvanta::app {

// What the detail view's context menus hold. The concept slot's: "Show Prompt", and for an icon
// the model knows, the window-icon preview toggle (disabled without an image file). A build
// slot's: "Open Package" and "Show in File Manager" (the package) when the build has a package
// the desktop may open, else only "Show in File Manager" (the build's folder); a divider; then
// "Remove", disabled while the build runs. Pure rules; the view's controller runs the action.
class DetailMenu {
public:
    enum class Action { none, showPrompt, previewAsWindowIcon, openPackage, revealPackage, revealFolder, remove };

    struct Item {
        Action action = Action::none;
        std::string title;
        bool enabled = true;
        bool checkable = false;
        bool checked = false;

        bool divider() const { return action == Action::none; }
        bool operator==(const Item&) const = default;
    };

    struct Concept {
        bool icon = true;
        bool hasImage = true;
        bool previewing = false;
    };

    struct Build {
        bool openablePackage = false;
        bool running = false;
    };

    static std::vector<Item> items(const Concept& render);
    static std::vector<Item> items(const Build& build);
};

} // namespace korvanta::app
