#include <gtest/gtest.h>

#include "app/Library/GridPageChoice.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/LiveRender.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

using Kind = Route::Kind;
using Shows = GridPageChoice::Shows;

struct ChoiceCase {
    const char* name;
    GridPageChoice::Inputs in;
    GridPageChoice expected;
};

TEST(GridPageChoice, EachPageChoosesItsGridNoticeOrHint) {
    auto in = [](Kind page, bool icons, bool ghosts, bool filterEmpty, bool sourceEmpty, bool noSets) {
        return GridPageChoice::Inputs{page, icons, ghosts, filterEmpty, sourceEmpty, noSets};
    };
    const GridPageChoice grid{Shows::grid, {}};
    const GridPageChoice filteredOut{Shows::filteredOut, {}};
    const std::vector<ChoiceCase> cases = {
        {"library without sets", in(Kind::library, false, false, true, true, true),
         {Shows::empty, "Make a set with the + in the sidebar"}},
        {"library with sets and nothing in them", in(Kind::library, false, false, true, true, false),
         {Shows::empty, "No icons yet"}},
        {"library with one running render only", in(Kind::library, false, true, true, true, false), grid},
        {"library with icons", in(Kind::library, true, false, true, false, false), grid},
        {"library whose icons the filter hides", in(Kind::library, false, false, false, false, false), filteredOut},
        {"library filtered without icons at all", in(Kind::library, false, false, false, true, false),
         {Shows::empty, "No icons yet"}},
        {"favourites without favourites", in(Kind::favorites, false, false, true, true, false),
         {Shows::empty, "Right-click an icon and choose Add to Favorites\n(or press Shift+F10 on a selected icon)"}},
        {"favourites empty while filtering", in(Kind::favorites, false, false, false, true, false),
         {Shows::empty, "Right-click an icon and choose Add to Favorites\n(or press Shift+F10 on a selected icon)"}},
        {"favourites whose icons the filter hides", in(Kind::favorites, false, false, false, false, false),
         filteredOut},
        {"favourites never show placeholders", in(Kind::favorites, false, true, true, true, false),
         {Shows::empty, "Right-click an icon and choose Add to Favorites\n(or press Shift+F10 on a selected icon)"}},
        {"archive without archived icons", in(Kind::archived, false, false, false, true, false),
         {Shows::empty, "No archived icons"}},
        {"archive with icons", in(Kind::archived, true, false, true, false, false), grid},
        {"archive whose icons the filter hides", in(Kind::archived, false, false, false, false, false), filteredOut},
        {"set without sets", in(Kind::set, false, false, true, true, true),
         {Shows::empty, "Make a set with the + in the sidebar"}},
        {"empty set", in(Kind::set, false, false, true, true, false),
         {Shows::empty, "Describe the icons you want in the chat"}},
        {"set whose icons the filter hides", in(Kind::set, false, false, false, false, false), filteredOut},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GridPageChoice::of(c.in), c.expected) << c.name;
    }
}

// The pages over a real project: what a user sees on the library and favourites pages.
class LibraryPagesTest : public test::ProjectFixture {
protected:
    void openOn(const Route& route) {
        model = openLoaded();
        model->show(route);
        page = std::make_unique<IconGridPage>();
        page->setWidth(1000);
        page->setProject(model.get());
    }

    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<IconGridPage> page;
};

TEST_F(LibraryPagesTest, ALibraryWithoutSetsAsksForOne) {
    const std::string set = store->readSets().front().id;
    store->deleteSet(set);
    openOn(Route::library());
    EXPECT_EQ(page->shows(), "empty");
    EXPECT_EQ(page->emptyText(), "Make a set with the + in the sidebar");
}

TEST_F(LibraryPagesTest, OneRunningRenderShowsTheGridWithOnePlaceholderAndTheFavouritesNone) {
    test::LiveRender render(*store, "job-1", std::nullopt);
    openOn(Route::library());
    ASSERT_TRUE(test::waitUntil([&] { return page->shows() == "grid"; }));
    ASSERT_GE(page->cells().cells().size(), 1u);
    EXPECT_EQ(page->cells().cells().front().kind, GridCell::Kind::ghost);
    EXPECT_EQ(page->lead(), 1);
    EXPECT_EQ(page->iconCount(), 0);

    model->show(Route::favorites());
    EXPECT_EQ(page->shows(), "empty");
    EXPECT_EQ(page->emptyText(), "Right-click an icon and choose Add to Favorites\n(or press Shift+F10 on a selected icon)");
    for (const auto& cell : page->cells().cells()) {
        EXPECT_NE(cell.kind, GridCell::Kind::ghost);
    }
}

TEST_F(LibraryPagesTest, AFilterThatHidesEveryIconShowsTheNoticeUntilCleared) {
    const std::string set = store->readSets().front().id;
    addIcon(set, "sun", 1'700'000'000, true);
    openOn(Route::library());
    ASSERT_EQ(page->shows(), "grid");
    IconFilter filter;
    filter.references = true;
    model->setFilter(filter);
    EXPECT_EQ(page->shows(), "filteredOut");
    // The favourites hide theirs the same way; without favourites the hint stays.
    model->show(Route::favorites());
    EXPECT_EQ(page->shows(), "filteredOut");
    page->clearFilter();
    EXPECT_EQ(page->shows(), "grid");
    store->setFavorite(set, "sun", false);
    model->setFilter(filter);
    ASSERT_TRUE(test::waitUntil([&] { return model->favorites().empty(); }));
    EXPECT_EQ(page->shows(), "empty");
    EXPECT_EQ(page->emptyText(), "Right-click an icon and choose Add to Favorites\n(or press Shift+F10 on a selected icon)");
}

} // namespace
} // namespace korvanta::app
