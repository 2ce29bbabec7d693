/*
 * Checks the loading of thumbnails ahead of a scrolling grid. Visible rows are computed from a
 * rectangle and a row height; each report of them with a plan (pipeline, icons, leading
 * placeholders, columns, pixels) starts loads for rows near the visible ones and cancels those no
 * longer wanted. The direction comes from comparing successive reports: rows on both sides at
 * first or after a changed plan, then two rows on the side the scroll moves to. The tests read the
 * outcome from the tickets held for each row.
 */
#include "app/Images/GridPrefetcher.hpp"

#include <map>

#include <gtest/gtest.h>

#include "app/Images/ImageTicket.hpp"
#include "tests/app/Support/ImagesFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using Rows = GridPrefetcher::Rows;

TEST(GridPrefetcherRows, CoverTheRectangleInWholeRows) {
    struct Case {
        QRectF rect;
        double height;
        Rows rows;
    };
    // Rows are first, last (inclusive) and height. With rows 200 high, y from 10 to 610 touches
    // rows 0 to 3, while 0 to 600 ends exactly where row 3 begins and gives 0 to 2. Parts above 0
    // are cut off, a height of 0 or NaN becomes 1, and a NaN position gives row 0.
    for (const Case& c : std::vector<Case>{{{0, 0, 800, 600}, 200, {0, 2, 200}},
                                           {{0, 10, 800, 600}, 200, {0, 3, 200}},
                                           {{0, 400, 800, 400}, 200, {2, 3, 200}},
                                           {{0, -50, 800, 100}, 200, {0, 0, 200}},
                                           {{0, 0, 800, 0}, 200, {0, 0, 200}},
                                           {{0, 0, 800, 3}, 0, {0, 2, 1}},
                                           {{0, 0, 800, 3}, std::nan(""), {0, 2, 1}},
                                           {{0, std::nan(""), 800, 3}, 10, {0, 0, 10}}}) {
        EXPECT_EQ(Rows::visible(c.rect, c.height), c.rows) << c.rect.y() << " " << c.rect.height() << " / " << c.height;
    }
}

class GridPrefetcherTest : public test::ImagesFixture {
protected:
    void SetUp() override {
        ImagesFixture::SetUp();
        // Each load stays parked, so no image reaches memory, where the prefetcher would skip it.
        parking.setHolds([](const PipelineImageRequest&) { return true; });
        images = pipeline(true);
        for (int index = 0; index < 30; ++index) {
            icons.push_back(icon("i" + std::to_string(index), FileStamp{1, 1}));
        }
    }
    IconSnapshot icon(const std::string& slug, std::optional<FileStamp> stamp) const {
        Icon record;
        record.slug = slug;
        return IconSnapshot(record, "set-001", store->iconFolder("set-001", slug), render(slug), stamp);
    }
    GridPrefetcher::Plan plan(long lead = 0, long columns = 3, int pixels = 256) const {
        return {images.get(), icons, lead, columns, pixels};
    }
    // Each row with a prefetch and how many loads it started.
    std::map<long, std::size_t> table() const {
        std::map<long, std::size_t> result;
        for (const auto& [row, tickets] : prefetcher.tasks()) {
            result[row] = tickets.size();
        }
        return result;
    }
    static Rows rows(long first, long last, double height = 100) { return {first, last, height}; }

    // Destroyed in reverse order: the prefetcher goes while the pipeline its plans point to is
    // still there.
    std::shared_ptr<ImagePipeline> images;
    std::vector<IconSnapshot> icons;
    GridPrefetcher prefetcher;
};

TEST_F(GridPrefetcherTest, LoadsTwoRowsAheadInTheDirectionOfTheScroll) {
    using Table = std::map<long, std::size_t>;
    // Ten rows of three: the first look loads below the visible rows only (none lie above).
    prefetcher.scrolled(rows(0, 3), plan());
    EXPECT_EQ(table(), (Table{{4, 3}, {5, 3}}));
    EXPECT_TRUE(prefetcher.around());

    prefetcher.reset();
    prefetcher.scrolled(rows(3, 6), plan());
    EXPECT_EQ(table(), (Table{{1, 3}, {2, 3}, {7, 3}, {8, 3}}));
    // Copies of the ticket lists, so they can be checked after the prefetcher has dropped the
    // rows.
    auto above = prefetcher.tasks().at(1);
    auto kept = prefetcher.tasks().at(8);

    prefetcher.scrolled(rows(4, 7), plan());
    EXPECT_TRUE(prefetcher.down());
    EXPECT_FALSE(prefetcher.around());
    EXPECT_EQ(table(), (Table{{8, 3}, {9, 3}}));
    EXPECT_TRUE(above.front()->isCancelled()) << "rows left behind are cancelled";
    EXPECT_EQ(prefetcher.tasks().at(8), kept) << "a row still wanted keeps its loads";

    // Less than a row: the same rows, nothing changes.
    prefetcher.scrolled(rows(4, 7), plan());
    EXPECT_TRUE(prefetcher.down());
    EXPECT_EQ(table(), (Table{{8, 3}, {9, 3}}));
    EXPECT_EQ(prefetcher.tasks().at(8), kept);

    // The first row goes from 4 back to 3, so the direction turns up and rows 1 and 2 are wanted.
    prefetcher.scrolled(rows(3, 6), plan());
    EXPECT_FALSE(prefetcher.down());
    EXPECT_EQ(table(), (Table{{1, 3}, {2, 3}}));
    EXPECT_TRUE(kept.front()->isCancelled());

    // A new row height with another first row keeps the direction.
    prefetcher.scrolled(rows(6, 9, 80), plan());
    EXPECT_FALSE(prefetcher.down());
    EXPECT_EQ(table(), (Table{{4, 3}, {5, 3}}));
}

TEST_F(GridPrefetcherTest, AChangedLayoutOrContentCancelsEverythingAndLooksBothWays) {
    using Table = std::map<long, std::size_t>;
    struct Case {
        std::string name;
        std::function<GridPrefetcher::Plan()> plan;
    };
    std::vector<IconSnapshot> fewer(icons.begin(), icons.end() - 1);
    for (const Case& c : std::vector<Case>{
             {"an icon fewer", [&] { return GridPrefetcher::Plan{images.get(), fewer, 0, 3, 256}; }},
             {"other columns", [&] { return plan(0, 4); }},
             {"other pixels", [&] { return plan(0, 3, 320); }},
             {"a placeholder before the icons", [&] { return plan(1); }}}) {
        prefetcher.reset();
        prefetcher.scrolled(rows(2, 4), plan());
        // The second report, one row further down, settles the direction; around() is false before
        // the plan changes.
        prefetcher.scrolled(rows(3, 5), plan());
        ASSERT_FALSE(prefetcher.around()) << c.name;
        auto before = prefetcher.tasks();
        prefetcher.scrolled(rows(3, 5), c.plan());
        EXPECT_TRUE(prefetcher.around()) << c.name;
        for (const auto& [row, tickets] : before) {
            EXPECT_TRUE(tickets.front()->isCancelled()) << c.name << " row " << row;
        }
        // Rows 1 and 2 above and 6 and 7 below; 6 and 7 were loading already but start again under
        // the new plan.
        EXPECT_EQ(table().size(), 4u) << c.name;
    }
    // Four columns and a leading placeholder: row 0 holds icons 0 to 2.
    prefetcher.reset();
    prefetcher.scrolled(rows(2, 3), plan(1, 4));
    EXPECT_EQ(table(), (Table{{0, 3}, {1, 4}, {4, 4}, {5, 4}}));
}

TEST_F(GridPrefetcherTest, SkipsPlaceholdersMissingImagesImagesInMemoryAndCellsPastTheEnd) {
    using Table = std::map<long, std::size_t>;
    // Row 0 is all placeholders; row 1 has an icon without image and one in memory; the last
    // row has a single icon.
    icons.erase(icons.begin() + 7, icons.end());
    icons[1] = icon("no-image", std::nullopt);
    test::writePNG(render("shown"), 64);
    icons[2] = icon("shown", FileStamp::of(render("shown")));
    parking.release();
    // Loaded at 256 pixels, the size in the plan; another size in memory would not count.
    ASSERT_TRUE(wait(*images, *PipelineImageRequest::thumb(icons[2], 256)));
    // Seven icons after three placeholders fill ten cells: row 1 holds icons 0 to 2, of which only
    // icon 0 needs a load, row 2 holds icons 3 to 5 and row 3 only icon 6.
    prefetcher.scrolled(rows(0, 0), plan(3));
    EXPECT_EQ(table(), (Table{{1, 1}, {2, 3}}));
    prefetcher.scrolled(rows(1, 1), plan(3));
    EXPECT_EQ(table(), (Table{{2, 3}, {3, 1}}));

    // Without a pipeline rows no longer wanted are dropped and no new ones start.
    GridPrefetcher::Plan none = plan(3);
    none.pipeline = nullptr;
    // Rows 3 and 4 would be wanted: row 3 keeps its load, row 2 is dropped.
    prefetcher.scrolled(rows(2, 2), none);
    EXPECT_EQ(table(), (Table{{3, 1}}));
}

} // namespace
} // namespace korvanta::app
