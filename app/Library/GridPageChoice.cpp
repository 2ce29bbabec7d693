#include "app/Library/GridPageChoice.hpp"

#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {

GridPageChoice hint(std::string text) { return {GridPageChoice::Shows::empty, std::move(text)}; }

} // namespace

GridPageChoice GridPageChoice::of(const Inputs& in) {
    const bool filteredOut = !in.filterEmpty && !in.sourceEmpty;
    switch (in.page) {
    case Route::Kind::archived:
        if (in.sourceEmpty) {
            return hint("No archived icons");
        }
        if (in.iconsShown) {
            return {Shows::grid, {}};
        }
        return {Shows::filteredOut, {}};
    case Route::Kind::favorites:
        // The favourites never show placeholders.
        if (in.iconsShown) {
            return {Shows::grid, {}};
        }
        if (filteredOut) {
            return {Shows::filteredOut, {}};
        }
        // The keyboard's way to the same menu under the pointer's.
        return hint("Right-click an icon and choose Add to Favorites\n(or press Shift+F10 on a selected icon)");
    case Route::Kind::library:
        if (in.iconsShown || in.ghostsShown) {
            return {Shows::grid, {}};
        }
        if (filteredOut) {
            return {Shows::filteredOut, {}};
        }
        return hint(in.noSets ? "Make a set with the + in the sidebar" : "No icons yet");
    case Route::Kind::set:
    case Route::Kind::icon:
        break;
    }
    if (in.iconsShown || in.ghostsShown) {
        return {Shows::grid, {}};
    }
    if (filteredOut) {
        return {Shows::filteredOut, {}};
    }
    return hint(in.noSets ? "Make a set with the + in the sidebar" : "Describe the icons you want in the chat");
}

bool GridPageChoice::sourceEmpty(const ProjectModel& project, const Route& page) {
    switch (page.kind) {
    case Route::Kind::set: {
        const auto found = project.liveBySet().find(page.set);
        return found == project.liveBySet().end() || found->second.empty();
    }
    case Route::Kind::library:
        return project.library().empty();
    case Route::Kind::favorites:
        return project.favorites().empty();
    case Route::Kind::archived:
        return project.archived().empty();
    case Route::Kind::icon:
        break;
    }
    return true;
}

} // namespace korvanta::app
