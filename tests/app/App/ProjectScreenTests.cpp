// The chat column's edge line and the page names the shell's views bind to.
#include <gtest/gtest.h>

#include "app/App/ProjectScreen.hpp"

namespace korvanta::app {
namespace {

// On an icon page the edge is drawn whatever the other two flags say. Elsewhere it takes both of
// them false: ghosts alone, as in the last case, are enough to leave the line out.
TEST(ProjectScreen, TheChatEdgeIsDrawnOnIconPagesAndEmptyGrids) {
    struct Case {
        bool iconRoute;
        bool icons;
        bool ghosts;
        bool drawn;
    };
    for (const Case& c : {Case{true, false, false, true}, Case{true, true, true, true}, Case{false, true, false, false},
                          Case{false, true, true, false}, Case{false, false, false, true},
                          Case{false, false, true, false}}) {
        EXPECT_EQ(ProjectScreen::edgeDrawn(c.iconRoute, c.icons, c.ghosts), c.drawn)
            << c.iconRoute << c.icons << c.ghosts;
    }
}

// A screen with no project must still answer each of these calls with a usable value: the library
// names, the grid in front, and an invalid colour for no wash.
TEST(ProjectScreen, WithoutAProjectItShowsTheLibraryNames) {
    ProjectScreen screen;
    EXPECT_EQ(screen.routeKind(), "library");
    EXPECT_EQ(screen.gridKind(), "library");
    EXPECT_TRUE(screen.gridInFront());
    EXPECT_FALSE(screen.washColor().isValid());
    for (const auto& [kind, name] : {std::pair{Route::Kind::library, "library"}, std::pair{Route::Kind::set, "set"},
                                     std::pair{Route::Kind::favorites, "favorites"},
                                     std::pair{Route::Kind::archived, "archived"}, std::pair{Route::Kind::icon, "icon"}}) {
        EXPECT_EQ(ProjectScreen::kindName(kind), name);
    }
    // Asking for pages without a project does nothing.
    screen.showFavorites();
    // Going back follows a showFavorites that had no effect, so the route must still be the
    // library.
    screen.back();
    EXPECT_EQ(screen.routeKind(), "library");
}

} // namespace
} // namespace korvanta::app
