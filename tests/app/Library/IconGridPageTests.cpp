#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <QMimeData>
#include <QUrl>

#include "app/Composer/IconDragItems.hpp"
#include "app/Library/GridDragOut.hpp"
#include "app/Library/GridSpot.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/LiveRender.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

class IconGridPageTest : public test::ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        set = store->readSets().front().id;
        // Seven icons, the newest last.
        for (int i = 0; i < 7; ++i) {
            addIcon(set, "icon-" + std::to_string(i), 1'700'000'000 + i);
        }
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& cell : page->cells().cells()) {
            out.push_back(cell.key);
        }
        return out;
    }

    int rowOf(const std::string& id) const {
        const auto& cells = page->cells().cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].id == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The hover item holds the icon of a row (a row of no icon holds nothing).
    void hoverRow(int row) {
        const auto icon = page->iconAt(row);
        if (row < 0) {
            page->setHover(std::nullopt);
        } else {
            page->setHover(IconGridPage::Hover{row, icon ? icon->id : std::string()});
        }
    }

    // Chooses the item of that title in the menu as it stands; false without one.
    bool choose(const std::string& title) {
        const auto& entries = page->menuContent()->entries();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const ActionMenuItem& entry) { return entry.title.toStdString() == title; });
        if (found == entries.end()) {
            return false;
        }
        page->menuContent()->trigger(static_cast<int>(found - entries.begin()));
        return true;
    }

    bool archived(const std::string& slug) {
        const auto icon = model->icon(set, slug);
        return icon && icon->icon.archived;
    }

    // Opens the model on the set's page with a grid 1000 points wide.
    void openPage() {
        model = openLoaded();
        model->show(Route::ofSet(set));
        page = std::make_unique<IconGridPage>();
        tester = std::make_unique<QAbstractItemModelTester>(&page->cells(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        page->setScale(2);
        page->setWidth(1000);
        page->setProject(model.get());
    }

    std::string set;
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<IconGridPage> page;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(IconGridPageTest, PlaceholdersIconsAndFillersInGridOrder) {
    test::LiveRender first(*store, "job-1", std::nullopt);
    test::LiveRender second(*store, "job-2", std::nullopt);
    openPage();
    ASSERT_TRUE(test::waitUntil([&] { return model->shownGhosts().size() == 2; }));
    // Newest first: the running renders lead.
    EXPECT_EQ(keys(), (std::vector<std::string>{"ghost:job-1", "ghost:job-2", "icon:" + set + "/icon-6",
                                                "icon:" + set + "/icon-5", "icon:" + set + "/icon-4",
                                                "icon:" + set + "/icon-3", "icon:" + set + "/icon-2",
                                                "icon:" + set + "/icon-1", "icon:" + set + "/icon-0", "filler:0",
                                                "filler:1", "filler:2"}));
    EXPECT_EQ(page->lead(), 2);
    EXPECT_EQ(page->columns(), 4);
    EXPECT_EQ(page->pixels(), 384);
    EXPECT_EQ(page->shows(), "grid");
    // The project learns the grid's numbers.
    EXPECT_EQ(model->gridColumns(), 4);
    EXPECT_EQ(model->thumbPixels(), 384);
    // Placeholders are no icons: the pointer finds icon 6 in the third cell only.
    EXPECT_EQ(page->rowAt(10, 10), -1);
    EXPECT_EQ(page->rowAt(510, 10), 2);
    EXPECT_EQ(page->iconAt(2)->id, set + "/icon-6");
    EXPECT_EQ(page->rowAt(260, 520), -1);

    // Another order puts the placeholders last; three columns leave no filler.
    model->setGridSort(IconSort::oldest);
    page->setWidth(744);
    EXPECT_EQ(page->columns(), 3);
    EXPECT_EQ(page->lead(), 0);
    ASSERT_EQ(keys().size(), 9u);
    EXPECT_EQ(keys().front(), "icon:" + set + "/icon-0");
    EXPECT_EQ(keys().back(), "ghost:job-2");

    // A finished render leaves.
    second.end();
    ASSERT_TRUE(test::waitUntil([&] { return model->shownGhosts().size() == 1; }));
    EXPECT_EQ(rowOf("job-2"), -1);
    EXPECT_EQ(page->cells().count(), 8 + 1);
}

TEST_F(IconGridPageTest, OpeningAnIconAndComingBackRedrawsOnlyItsCell) {
    openPage();
    const std::string id = set + "/icon-4";
    const int row = rowOf(id);
    ASSERT_GE(row, 0);
    const auto before = page->cells().cells();
    QSignalSpy changed(&page->cells(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&page->cells(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&page->cells(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&page->cells(), &QAbstractItemModel::rowsMoved);

    model->open(*page->iconAt(row), CellFrame{10, 10, 100, 100});
    ASSERT_EQ(model->route().kind, Route::Kind::icon);
    EXPECT_TRUE(page->cells().cells()[static_cast<std::size_t>(row)].lifted);
    model->back();
    if (model->flight()) {
        model->land(*model->flight());
    }
    ASSERT_TRUE(model->route().isGrid());
    EXPECT_EQ(page->cells().cells(), before);
    EXPECT_EQ(inserts.count() + removals.count() + moves.count(), 0);
    ASSERT_GE(changed.count(), 2);
    for (const auto& signal : changed) {
        EXPECT_EQ(signal[0].value<QModelIndex>().row(), row);
        EXPECT_EQ(signal[1].value<QModelIndex>().row(), row);
        EXPECT_EQ(signal[2].value<QList<int>>(), QList<int>{IconGridModel::LiftedRole});
    }

    // A new pixel size asks every thumbnail at it, and a new icon finds its cell.
    page->setScale(1);
    for (const auto& cell : page->cells().cells()) {
        if (cell.kind == GridCell::Kind::icon) {
            ASSERT_TRUE(cell.image);
            EXPECT_EQ(cell.image->pixels, page->pixels());
        }
    }
    addIcon(set, "icon-new", 1'800'000'000);
    model->reload();
    ASSERT_TRUE(test::waitUntil([&] { return rowOf(set + "/icon-new") == 0; }));
    EXPECT_EQ(page->cells().cells()[0].title, "icon-new");
    EXPECT_EQ(page->iconAt(0)->id, set + "/icon-new");
}

TEST_F(IconGridPageTest, AFailedRenderKeepsItsPlaceholderAmongTheRunningOnesMarkedFailed) {
    test::LiveRender running(*store, "job-1", std::nullopt);
    openPage();
    ASSERT_TRUE(test::waitUntil([&] { return model->shownGhosts().size() == 1; }));
    // A render that started before the running one ended without its icon and left word of why.
    const JobMarker gone = JobMarker::make("job-0", 1, set, "star", "Star", JobMarker::Mode::generate,
                                           Date(std::chrono::seconds(1'600'000'000)));
    store->writeJobFailure(JobFailure{gone, "no image came back for it"});
    ASSERT_TRUE(test::waitUntil([&] { return model->failedGhosts().size() == 1; }));
    ASSERT_GE(keys().size(), 3u);
    EXPECT_EQ(keys()[0], "ghost:job-0");
    EXPECT_EQ(keys()[1], "ghost:job-1");
    EXPECT_TRUE(page->cells().cells()[0].failed);
    EXPECT_FALSE(page->cells().cells()[1].failed);
    EXPECT_EQ(page->lead(), 2);
    EXPECT_EQ(page->iconAt(2)->id, set + "/icon-6");
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(*model->notice(), "Render of \"Star\" ended without an icon: no image came back for it");
    // Under a filter no placeholder shows, failed or not.
    IconFilter fromReferences;
    fromReferences.references = true;
    model->setFilter(fromReferences);
    EXPECT_TRUE(model->failedGhosts().empty());
}

TEST_F(IconGridPageTest, ClickOpensOrTogglesItsCheck) {
    openPage();
    const int row = rowOf(set + "/icon-3");
    page->activate(row);
    EXPECT_EQ(model->route(), Route::icon(set, "icon-3"));
    model->back();

    model->setChecked(std::set<std::string>{});
    page->activate(row);
    EXPECT_EQ(model->checked(), (std::set<std::string>{set + "/icon-3"}));
    EXPECT_TRUE(page->cells().cells()[static_cast<std::size_t>(row)].checked);
    page->activate(row);
    EXPECT_EQ(model->checked(), std::set<std::string>{});
    EXPECT_NE(model->route().kind, Route::Kind::icon);
}

TEST_F(IconGridPageTest, FlightsStartAndEndAtTheFramesTheMarksRecord) {
    openPage();
    // 4 columns of 250 points with captions: thumbnails of 179 at (35.5, 24) in their cells;
    // the view shows 500 points from the second row down.
    page->visibleArea(250, 500);
    auto frameOf = [&](const std::string& id, double top) {
        const QRectF thumb = page->thumbFrame(rowOf(id));
        return CellFrame{thumb.x(), thumb.y() - top, thumb.width(), thumb.height()};
    };
    // Newest first: icon 3 is the fourth cell of the first row, icon 1 the second of the second.
    const std::string three = set + "/icon-3";
    const std::string one = set + "/icon-1";
    EXPECT_EQ(frameOf(one, 250), (CellFrame{285.5, 24, 179, 179}));

    struct Step {
        const char* what;
        std::string hovered;           // the cell under the pointer, or none
        std::string opened;            // the icon clicked
        double top;                    // where the view is scrolled while the icon is open
        std::optional<CellFrame> from; // the flight out
        std::optional<CellFrame> home; // the flight back
    };
    const Step steps[] = {
        {"hovered and clicked", one, one, 250, frameOf(one, 250), frameOf(one, 250)},
        {"opened from the menu of another", three, one, 250, std::nullopt, frameOf(one, 250)},
        {"scrolled on under the detail view", one, one, 300, frameOf(one, 250), frameOf(one, 300)},
        {"scrolled out of sight", one, one, 1000, frameOf(one, 250), std::nullopt},
        {"opened with nothing under the pointer", "", one, 250, std::nullopt, frameOf(one, 250)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        page->visibleArea(250, 500);
        hoverRow(step.hovered.empty() ? -1 : rowOf(step.hovered));
        page->activate(rowOf(step.opened));
        ASSERT_EQ(model->route(), Route::icon(set, "icon-1"));
        // Without a frame no flight starts.
        ASSERT_EQ(model->flight().has_value(), step.from.has_value());
        if (model->flight()) {
            EXPECT_EQ(model->flight()->cell, step.from);
            model->land(*model->flight());
        }
        // Under the detail view nothing hovers; the open icon's cell is its lifted mark.
        hoverRow(-1);
        page->visibleArea(step.top, 500);
        QCoreApplication::processEvents();
        ASSERT_EQ(page->liftedMark().has_value(), step.home.has_value());
        EXPECT_EQ(page->unmarkedLiftedRow(), step.home ? -1 : rowOf(one));
        model->back();
        ASSERT_TRUE(model->flight());
        EXPECT_EQ(model->flight()->way, IconFlight::Way::home);
        EXPECT_EQ(model->flight()->cell, step.home);
        model->land(*model->flight());
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->liftedMark());
        EXPECT_EQ(page->unmarkedLiftedRow(), -1);
    }
    // A wider view moves the hovered cell's frame with it.
    page->visibleArea(0, 500);
    hoverRow(rowOf(three));
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->hoverMark());
    const CellFrame before = page->hoverMark()->second;
    page->setWidth(1100);
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->hoverMark());
    EXPECT_EQ(page->hoverMark()->second, frameOf(three, 0));
    EXPECT_NE(page->hoverMark()->second, before);
}

TEST_F(IconGridPageTest, TheHoverWashCoversTheHoveredIconsCellUnlessItIsChecked) {
    test::LiveRender first(*store, "job-1", std::nullopt);
    test::LiveRender second(*store, "job-2", std::nullopt);
    openPage();
    // Two placeholders, seven icons and three fillers.
    ASSERT_TRUE(test::waitUntil([&] { return page->lead() == 2; }));
    ASSERT_EQ(page->cells().count(), 12);
    const int two = rowOf(set + "/icon-2");
    struct Case {
        const char* what;
        int row;
        std::optional<std::set<std::string>> checked;
        QRectF wash;
    };
    const Case cases[] = {
        {"an icon", two, std::nullopt, GridSpot::cell(two, 4, {250, true})},
        {"a placeholder", 0, std::nullopt, {}},
        {"a filler", page->cells().count() - 1, std::nullopt, {}},
        {"nothing", -1, std::nullopt, {}},
        {"a checked icon", two, std::set<std::string>{set + "/icon-2"}, {}},
        {"an icon beside the checked one", two, std::set<std::string>{set + "/icon-3"},
         GridSpot::cell(two, 4, {250, true})},
    };
    for (const auto& c : cases) {
        model->setChecked(c.checked);
        hoverRow(c.row);
        EXPECT_EQ(page->washFrame(), c.wash) << c.what;
    }
    // Checking the hovered icon takes its wash away.
    model->setChecked(std::set<std::string>{});
    hoverRow(two);
    QSignalSpy hover(page.get(), &IconGridPage::hoverChanged);
    model->setChecked(std::set<std::string>{set + "/icon-2"});
    EXPECT_GE(hover.count(), 1);
    EXPECT_EQ(page->washFrame(), QRectF());
}

TEST_F(IconGridPageTest, TheViewFollowsANewlySelectedIconOnce) {
    openPage();
    QSignalSpy follow(page.get(), &IconGridPage::followSelection);
    model->setSelection(set + "/icon-2");
    EXPECT_EQ(follow.count(), 1);
    EXPECT_EQ(page->selectedRow(), rowOf(set + "/icon-2"));
    // Other changes of the grid do not scroll back to it.
    model->setGridSort(IconSort::oldest);
    model->setSelection(set + "/icon-2");
    EXPECT_EQ(follow.count(), 1);
    // A duplicate is selected as it lands, and followed.
    model->iconCommands().duplicate({*page->iconAt(rowOf(set + "/icon-2"))}, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return follow.count() == 2; }));
    ASSERT_TRUE(model->selection());
    EXPECT_NE(*model->selection(), set + "/icon-2");
    const int row = page->selectedRow();
    EXPECT_EQ(row, rowOf(*model->selection()));
    // Oldest first, the copy is the eighth icon: its cell spans 250…500, so a view 300 points
    // tall at the top scrolls 200 points to show it.
    EXPECT_EQ(row, 7);
    EXPECT_DOUBLE_EQ(page->scrollTarget(row, 0, 300, 5000), 200);
    // A selection that goes away is not followed.
    model->setSelection(std::nullopt);
    EXPECT_EQ(follow.count(), 2);
    EXPECT_EQ(page->selectedRow(), -1);
}

TEST_F(IconGridPageTest, TheSelectionRingFollowsTheKeysTheSortAndTheLayout) {
    openPage();
    QSignalSpy ring(page.get(), &IconGridPage::selectionRingChanged);
    EXPECT_TRUE(page->selectionRing().isEmpty());
    // The first move selects the first icon (newest first: icon-6), the next the one beside it.
    model->moveSelection(1);
    EXPECT_EQ(page->selectionRing(), GridSpot::ring(0, 4, page->metrics().cell));
    model->moveSelection(1);
    EXPECT_EQ(page->selectedRow(), 1);
    EXPECT_EQ(page->selectionRing(), GridSpot::ring(1, 4, page->metrics().cell));
    model->moveSelectionVertically(1);
    EXPECT_EQ(page->selectedRow(), 5);
    EXPECT_EQ(page->selectionRing(), GridSpot::ring(5, 4, page->metrics().cell));
    EXPECT_EQ(ring.count(), 3);
    // The selected icon (icon-1) moves with a new sort, and the ring with it.
    model->setGridSort(IconSort::oldest);
    EXPECT_EQ(page->selectedRow(), rowOf(set + "/icon-1"));
    EXPECT_EQ(page->selectionRing(), GridSpot::ring(1, 4, page->metrics().cell));
    // A narrower grid lays the cells out anew.
    page->setWidth(500);
    EXPECT_EQ(page->selectionRing(), GridSpot::ring(1, 2, page->metrics().cell));
    EXPECT_DOUBLE_EQ(page->selectionCorner(), GridSpot::ringCorner(page->metrics().cell));
    model->setSelection(std::nullopt);
    EXPECT_TRUE(page->selectionRing().isEmpty());
}

TEST_F(IconGridPageTest, MenusRunTheProjectsCommands) {
    openPage();
    const int row = rowOf(set + "/icon-2");
    auto titles = [&](int at) {
        std::vector<std::string> out;
        if (page->prepareMenu(at)) {
            for (const auto& entry : page->menuContent()->entries()) {
                out.push_back(entry.title.toStdString());
            }
        }
        return out;
    };
    EXPECT_EQ(titles(row), (std::vector<std::string>{"Open", "Select", "", "Duplicate", "Add to Favorites",
                                                     "Archive", "", "Preview as Window Icon",
                                                     "Reveal in File Manager", "Copy Path"}));
    // Nothing under a filler.
    EXPECT_FALSE(page->prepareMenu(page->cells().count() - 1));
    EXPECT_EQ(page->menuContent()->count(), 0);

    ASSERT_TRUE(page->prepareMenu(row));
    ASSERT_TRUE(choose("Select"));
    EXPECT_EQ(model->checked(), (std::set<std::string>{set + "/icon-2"}));
    page->activate(rowOf(set + "/icon-4"));
    // Every checked id counts in the titles, also one the page does not show; the batch command
    // changes the icons the page shows.
    auto checked = *model->checked();
    checked.insert(set + "/gone");
    model->setChecked(checked);
    EXPECT_EQ(titles(row).front(), "Duplicate 3 Icons");

    // Choosing the menu's item runs it.
    ASSERT_TRUE(page->prepareMenu(row));
    const auto& entries = page->menuContent()->entries();
    const auto archive = std::find_if(entries.begin(), entries.end(),
                                      [](const ActionMenuItem& entry) { return entry.title == "Archive 3 Icons"; });
    ASSERT_NE(archive, entries.end());
    page->menuContent()->trigger(static_cast<int>(archive - entries.begin()));
    EXPECT_FALSE(model->checked());
    ASSERT_TRUE(test::waitUntil([&] { return page->iconCount() == 5; }));
    EXPECT_EQ(rowOf(set + "/icon-2"), -1);
    EXPECT_EQ(rowOf(set + "/icon-4"), -1);
}

// The main path of the application: a render starts (the agent's, a terminal's) while a cell's
// menu is open, and its placeholder takes the cell ahead of the icon.
TEST_F(IconGridPageTest, AMenuActsOnTheIconItWasOpenedForWhenAPlaceholderComesAhead) {
    openPage();
    const int row = rowOf(set + "/icon-4");
    ASSERT_TRUE(page->prepareMenu(row));
    EXPECT_EQ(page->menuIcon().toStdString(), set + "/icon-4");
    QSignalSpy gone(page.get(), &IconGridPage::menuGone);
    test::LiveRender render(*store, "job-1", std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return page->lead() == 1; }));
    // The row the menu opened on holds the neighbour now; the menu stays the icon's.
    EXPECT_EQ(page->iconAt(row)->id, set + "/icon-5");
    EXPECT_EQ(gone.count(), 0);
    ASSERT_TRUE(choose("Archive"));
    ASSERT_TRUE(test::waitUntil([&] { return archived("icon-4"); }));
    EXPECT_FALSE(archived("icon-5"));
    EXPECT_FALSE(archived("icon-3"));
}

TEST_F(IconGridPageTest, AMenuWhoseIconLeftThePageClosesAndDoesNothing) {
    struct Case {
        const char* name;
        const char* item;
        std::function<void(ProjectModel&)> check;
    };
    const Case cases[] = {
        {"archive", "Archive", [&](ProjectModel& project) { EXPECT_FALSE(project.icon(set, "icon-2")->icon.archived); }},
        {"select", "Select", [](ProjectModel& project) { EXPECT_FALSE(project.checked()); }},
        {"favorite", "Add to Favorites",
         [&](ProjectModel& project) { EXPECT_FALSE(project.icon(set, "icon-2")->icon.favorite); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openPage();
        // The menu of icon 3, which another process then archives: it leaves the set's page and
        // icon 2 takes its cell.
        const int row = rowOf(set + "/icon-3");
        ASSERT_TRUE(page->prepareMenu(row));
        QSignalSpy gone(page.get(), &IconGridPage::menuGone);
        store->setArchived(set, "icon-3", true);
        ASSERT_TRUE(test::waitUntil([&] { return rowOf(set + "/icon-3") == -1; }));
        EXPECT_EQ(gone.count(), 1);
        EXPECT_TRUE(page->menuIcon().isEmpty());
        EXPECT_EQ(page->iconAt(row)->id, set + "/icon-2");
        ASSERT_TRUE(choose(c.item));
        test::pump(300);
        c.check(*model);
        EXPECT_FALSE(model->icon(set, "icon-2")->icon.archived);
        store->setArchived(set, "icon-3", false);
        page.reset();
        model.reset();
    }
}

TEST_F(IconGridPageTest, TheBatchMenuActsOnTheIdsCheckedWhenItOpened) {
    openPage();
    model->setChecked(std::set<std::string>{set + "/icon-1", set + "/icon-2"});
    ASSERT_TRUE(page->prepareMenu(rowOf(set + "/icon-1")));
    // The checks change under the open menu; its batch does not.
    model->setChecked(std::set<std::string>{set + "/icon-5"});
    ASSERT_TRUE(choose("Archive 2 Icons"));
    EXPECT_FALSE(model->checked());
    ASSERT_TRUE(test::waitUntil([&] { return archived("icon-1") && archived("icon-2"); }));
    EXPECT_FALSE(archived("icon-5"));

    // Checking mode ended under the menu: the batch is gone, the menu closes and does nothing.
    model->setChecked(std::set<std::string>{set + "/icon-6"});
    ASSERT_TRUE(page->prepareMenu(rowOf(set + "/icon-6")));
    QSignalSpy gone(page.get(), &IconGridPage::menuGone);
    model->setChecked(std::nullopt);
    EXPECT_EQ(gone.count(), 1);
    ASSERT_TRUE(choose("Archive 1 Icon"));
    test::pump(300);
    EXPECT_FALSE(archived("icon-6"));
}

TEST_F(IconGridPageTest, DragCarriesTheCheckedBatchInGridOrder) {
    openPage();
    auto ids = [](const std::vector<IconSnapshot>& icons) {
        std::vector<std::string> out;
        for (const auto& icon : icons) {
            out.push_back(icon.id);
        }
        return out;
    };
    const int five = rowOf(set + "/icon-5");
    EXPECT_EQ(ids(page->dragged(five)), std::vector<std::string>{set + "/icon-5"});
    model->setChecked(std::set<std::string>{set + "/icon-1", set + "/icon-5", set + "/icon-3", set + "/gone"});
    EXPECT_EQ(ids(page->dragged(five)),
              (std::vector<std::string>{set + "/icon-5", set + "/icon-3", set + "/icon-1"}));
    // An unchecked icon goes alone.
    EXPECT_EQ(ids(page->dragged(rowOf(set + "/icon-2"))), std::vector<std::string>{set + "/icon-2"});
    // What the drag carries: the icon references for the composer and the image files, in grid
    // order.
    auto mime = GridDragOut::mimeData(page->dragged(five));
    const QByteArray payload = mime->data(QString::fromLatin1(IconDragItems::mimeType.data(),
                                                              static_cast<int>(IconDragItems::mimeType.size())));
    auto items = IconDragItems::decode(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->icons, (std::vector<IconDrag>{{set, "icon-5"}, {set, "icon-3"}, {set, "icon-1"}}));
    // The files: a copy of each image, named after its icon, side by side in one folder.
    EXPECT_TRUE(mime->hasUrls());
    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 3);
    std::vector<std::string> names;
    for (const QUrl& url : urls) {
        const std::filesystem::path file = url.toLocalFile().toStdString();
        names.push_back(file.filename().string());
        EXPECT_EQ(file.parent_path(), std::filesystem::path(urls[0].toLocalFile().toStdString()).parent_path());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"icon-5.png", "icon-3.png", "icon-1.png"}));
    EXPECT_EQ(test::readFile(urls[1].toLocalFile().toStdString()), "image icon-3");

    model->setChecked(std::set<std::string>{set + "/icon-5"});
    EXPECT_EQ(ids(page->dragged(five)), std::vector<std::string>{set + "/icon-5"});
    EXPECT_TRUE(page->dragged(-1).empty());
}

TEST_F(IconGridPageTest, ThePreviewAndTheBatchMenuCountEveryCheckedIcon) {
    const std::string other = store->createSet("Other").id;
    addIcon(other, "far-1", 1'700'000'100);
    addIcon(other, "far-2", 1'700'000'101);
    // Icon 4 has lost its image file.
    model = openLoaded();
    const std::filesystem::path lost = model->icon(set, "icon-4")->imageURL;
    model.reset();
    std::filesystem::remove(lost);
    openPage();
    auto id = [&](const std::string& slug) { return set + "/" + slug; };
    const std::string far1 = other + "/far-1";
    const std::string far2 = other + "/far-2";
    auto imageOf = [&](const std::string& slug) { return model->icon(set, slug)->imageURL; };
    struct Case {
        const char* name;
        std::optional<std::set<std::string>> checked;
        std::string dragged;
        int count;
        std::vector<std::string> behind; // slugs, nearest first
        std::size_t carried;
        std::string firstTitle; // of the menu over the dragged icon
    };
    const Case cases[] = {
        // Grid order is newest first: 6, 5, 4, 3, 2, 1, 0.
        {"five checked, three on the page", std::set<std::string>{id("icon-5"), id("icon-4"), id("icon-2"), far1, far2},
         "icon-5", 5, {"icon-2"}, 3, "Duplicate 5 Icons"},
        {"the last of them dragged", std::set<std::string>{id("icon-5"), id("icon-4"), id("icon-2"), far1, far2},
         "icon-2", 5, {"icon-5"}, 3, "Duplicate 5 Icons"},
        {"at most two behind", std::set<std::string>{id("icon-6"), id("icon-5"), id("icon-3"), id("icon-2"), far1},
         "icon-5", 5, {"icon-6", "icon-3"}, 4, "Duplicate 5 Icons"},
        {"an unchecked icon among checked ones", std::set<std::string>{id("icon-5"), far1}, "icon-3", 1, {}, 1,
         "Duplicate 2 Icons"},
        {"the one checked icon", std::set<std::string>{id("icon-5")}, "icon-5", 1, {}, 1, "Duplicate 1 Icon"},
        {"nothing checked", std::nullopt, "icon-5", 1, {}, 1, "Open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setChecked(c.checked);
        const int row = rowOf(id(c.dragged));
        ASSERT_GE(row, 0);
        const IconDragPreview::Batch batch = page->dragBatch(row);
        EXPECT_EQ(batch.count, c.count);
        std::vector<std::filesystem::path> behind;
        for (const auto& request : batch.behind) {
            behind.push_back(request.imageURL);
            EXPECT_EQ(request.pixels, page->pixels());
        }
        std::vector<std::filesystem::path> wanted;
        for (const auto& slug : c.behind) {
            wanted.push_back(imageOf(slug));
        }
        EXPECT_EQ(behind, wanted);
        EXPECT_EQ(page->dragged(row).size(), c.carried);
        ASSERT_TRUE(page->prepareMenu(row));
        EXPECT_EQ(page->menuContent()->entries().front().title.toStdString(), c.firstTitle);
    }
    // Without the project nothing is batched.
    const int row = rowOf(id("icon-5"));
    model->setChecked(std::set<std::string>{id("icon-5"), id("icon-2"), far1});
    page->setProject(nullptr);
    EXPECT_EQ(page->dragBatch(row).count, 1);
}

TEST_F(IconGridPageTest, TitlesAndTooltipsArePlainText) {
    ProjectStore::AddIconArguments arguments;
    arguments.set = set;
    arguments.slug = "odd";
    arguments.title = "<b>x</b><img src=\"http://127.0.0.1:9/x\">\x1b[31m\x07";
    arguments.prompt = "odd";
    arguments.by = "claude-code";
    test::writeFile(dir.path() / "renders/odd.png", "odd");
    arguments.image = dir.path() / "renders/odd.png";
    arguments.imageInfo = ImageInfo{1024, 1024, true};
    arguments.created = Date(std::chrono::seconds(1'800'000'000));
    store->addIcon(arguments);
    openPage();
    const int row = rowOf(set + "/odd");
    ASSERT_GE(row, 0);
    const std::string shown = "<b>x</b><img src=\"http://127.0.0.1:9/x\">";
    EXPECT_EQ(page->cells().cells()[static_cast<std::size_t>(row)].title, shown);
    EXPECT_EQ(page->tooltip(row).toStdString(), shown);
    EXPECT_EQ(page->tooltip(rowOf(set + "/icon-0")).toStdString(),
              "icon-0\nOpaque: this render has no transparency");
}

TEST_F(IconGridPageTest, EmptyAndFilteredOutPages) {
    openPage();
    IconSet other = store->createSet("Other");
    ASSERT_TRUE(test::waitUntil([&] { return model->set(other.id).has_value(); }));
    model->show(Route::ofSet(other.id));
    EXPECT_EQ(page->shows(), "empty");
    EXPECT_EQ(page->emptyText(), "Describe the icons you want in the chat");
    EXPECT_EQ(page->cells().count(), 0);

    model->show(Route::ofSet(set));
    IconFilter filter;
    filter.references = true;
    model->setFilter(filter);
    EXPECT_EQ(page->shows(), "filteredOut");
    page->clearFilter();
    EXPECT_EQ(page->shows(), "grid");
    EXPECT_EQ(page->iconCount(), 7);
}

} // namespace
} // namespace korvanta::app
