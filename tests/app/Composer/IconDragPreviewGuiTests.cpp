// The image under the pointer while icons are dragged: its stack and badge, thumbnails only from
// the pipeline's memory, and the drag's data.
#include <QMimeData>

#include "app/Composer/IconDragData.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Composer/IconDragPreview.hpp"
#include "app/Look/Theme.hpp"
#include "tests/app/Support/ImagesFixture.hpp"

namespace korvanta::app {
namespace {

class IconDragPreviewTest : public test::ImagesFixture {};

TEST_F(IconDragPreviewTest, OneIconIsASingleCardAndFiveCheckedOnesAStackWithABadge) {
    const auto single = IconDragPreview::layout(1, 0);
    EXPECT_EQ(single.size, QSizeF(64, 64));
    EXPECT_EQ(single.front, QRectF(0, 0, 64, 64));
    EXPECT_FALSE(single.badge);

    const auto five = IconDragPreview::layout(5, 2);
    EXPECT_EQ(five.size, QSizeF(78 + 8, 78 + 8));
    EXPECT_EQ(five.front, QRectF(0, 22, 64, 64));
    ASSERT_EQ(five.behind.size(), 2u);
    EXPECT_EQ(five.behind[0], QRectF(7, 15, 64, 64));
    EXPECT_EQ(five.behind[1], QRectF(14, 8, 64, 64));
    ASSERT_TRUE(five.badge);
    EXPECT_EQ(five.badgeText, "5");
    EXPECT_EQ(five.badge->top(), 0);
    EXPECT_EQ(five.badge->right(), 86);
    EXPECT_EQ(five.badge->height(), 20);
    EXPECT_GE(five.badge->width(), 20);
    // A long count widens the badge: its text with 6 px on either side.
    EXPECT_EQ(IconDragPreview::layout(1234, 0, 30).badge->width(), 42);
    EXPECT_EQ(IconDragPreview::layout(2, 0).size, QSizeF(72, 72));
}

TEST_F(IconDragPreviewTest, ThumbnailsComeFromMemoryAndAMissingOneIsThePlaceholder) {
    const auto green = render("green");
    const auto red = render("red");
    test::writePNG(green, 128, 0, QColor(0, 200, 0));
    test::writePNG(red, 128, 0, QColor(220, 0, 0));
    auto images = pipeline();
    ASSERT_TRUE(wait(*images, thumb(green, 64)));
    const auto decodedBefore = decodes.total();
    // The red one was never loaded: its card is the placeholder, and drawing loads nothing.
    IconDragPreview::Batch batch{5, {thumb(green, 64), thumb(red, 64)}};
    const QImage preview = IconDragPreview::image(images.get(), thumb(green, 64), batch, 1);
    EXPECT_EQ(decodes.total(), decodedBefore);
    ASSERT_EQ(preview.size(), QSize(86, 86));
    // Front card: the green thumbnail.
    EXPECT_EQ(preview.pixelColor(32, 60), QColor(0, 200, 0));
    // The nearest card behind, above the front one: green at 0.8.
    const QColor nearest = preview.pixelColor(40, 18);
    EXPECT_GT(nearest.green(), 150);
    EXPECT_NEAR(nearest.alpha(), 204, 2);
    // The farthest card (red, not in memory) shows at the right as the faint placeholder.
    const QColor placeholder = preview.pixelColor(74, 40);
    EXPECT_GT(placeholder.alpha(), 5);
    EXPECT_LT(placeholder.alpha(), 40);
    EXPECT_NEAR(placeholder.red(), placeholder.green(), 8);
    // The badge: blue in the top-right corner.
    const QColor badge = preview.pixelColor(84, 10);
    EXPECT_EQ(badge.rgb(), Theme::blue().rgb());
    // No pipeline at all: every card is a placeholder.
    const QColor alone = IconDragPreview::image(nullptr, thumb(green, 64), {}, 1).pixelColor(32, 32);
    EXPECT_GT(alone.alpha(), 5);
    EXPECT_LT(alone.alpha(), 40);
}

TEST_F(IconDragPreviewTest, TheDragCarriesThePayloadAlone) {
    auto mime = IconDragData::mimeData(IconDragItems{{{"set-001", "sun"}}});
    EXPECT_EQ(mime->formats(), QStringList{QString::fromLatin1(IconDragItems::mimeType.data())});
    EXPECT_FALSE(mime->hasText());
    const QByteArray data = mime->data(mime->formats().front());
    EXPECT_EQ(IconDragItems::decode(std::string_view(data.constData(), data.size())),
              (IconDragItems{{{"set-001", "sun"}}}));
}

} // namespace
} // namespace korvanta::app
