#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include "app/Look/TextRole.hpp"
#include "app/Look/Theme.hpp"

using korvanta::app::TextRole;
using korvanta::app::TextRoles;
using korvanta::app::Theme;

namespace {

// Reads a token by its QML name, so the names QML binds to are checked with the values.
QColor token(const char* name) {
    Theme theme;
    const QVariant value = theme.property(name);
    EXPECT_TRUE(value.isValid()) << name;
    return value.value<QColor>();
}

} // namespace

TEST(ThemeTest, EveryTokenHasItsValue) {
    struct Case {
        const char* name;
        int r, g, b;
        double alpha;
    };
    const Case cases[] = {
        {"canvasDeep", 28, 28, 29, 1},    {"ink", 28, 28, 29, 1},           {"elevated", 50, 50, 51, 1},
        {"textPrimary", 242, 242, 242, 1}, {"amber", 226, 164, 73, 1},      {"green", 89, 193, 146, 1},
        {"greenText", 142, 214, 178, 1},  {"danger", 221, 85, 87, 1},       {"failText", 238, 154, 142, 1},
        {"blue", 61, 126, 240, 1},        {"claude", 217, 119, 87, 1},      {"fill", 255, 255, 255, 0.07},
        {"separator", 255, 255, 255, 0.075}, {"hairline", 255, 255, 255, 0.047}, {"ring", 255, 255, 255, 0.08},
        {"textButton", 255, 255, 255, 0.88}, {"textSecondary", 255, 255, 255, 0.61},
        {"textTertiary", 255, 255, 255, 0.45}, {"textQuaternary", 255, 255, 255, 0.39},
        {"textDisabled", 255, 255, 255, 0.26}, {"glyph", 255, 255, 255, 0.62}, {"glyphSidebar", 255, 255, 255, 0.5},
        {"canvasShade", 0, 0, 0, 0.3},    {"field", 0, 0, 0, 0.18},         {"amberFill", 226, 164, 73, 0.16},
        {"greenFill", 89, 193, 146, 0.16},
    };
    for (const auto& c : cases) {
        const QColor color = token(c.name);
        EXPECT_EQ(color.red(), c.r) << c.name;
        EXPECT_EQ(color.green(), c.g) << c.name;
        EXPECT_EQ(color.blue(), c.b) << c.name;
        EXPECT_NEAR(color.alphaF(), c.alpha, 0.001) << c.name;
    }
}

TEST(ThemeTest, BannerScrimFadesFromDarkestToClear) {
    const QVariantList stops = Theme::bannerScrimStops();
    ASSERT_EQ(stops.size(), 5);
    const double locations[] = {0, 0.3, 0.6, 0.85, 1};
    const double opacities[] = {0.86, 0.76, 0.48, 0.16, 0};
    for (int i = 0; i < 5; ++i) {
        const QVariantMap stop = stops[i].toMap();
        EXPECT_DOUBLE_EQ(stop.value("position").toDouble(), locations[i]);
        const QColor color = stop.value("color").value<QColor>();
        EXPECT_EQ(color.rgb() & 0xffffff, Theme::canvasDeep().rgb() & 0xffffff);
        EXPECT_NEAR(color.alphaF(), opacities[i], 0.002);
    }
}

TEST(ThemeTest, EveryTextRoleHasItsSizeWeightAndTracking) {
    struct Case {
        const char* name;
        double size;
        QFont::Weight weight;
        double tracking;
    };
    const Case cases[] = {
        {"body", 13, QFont::Normal, -0.15},     {"bodyMedium", 13, QFont::Medium, -0.2},
        {"heading", 13, QFont::DemiBold, -0.2}, {"title", 13.5, QFont::DemiBold, -0.3},
        {"label", 13.5, QFont::Medium, -0.2},   {"caption", 12.5, QFont::Normal, -0.25},
        {"small", 12, QFont::Normal, -0.1},     {"section", 12, QFont::Medium, -0.1},
        {"count", 12, QFont::Medium, 0},        {"badge", 12, QFont::DemiBold, 0},
        {"button", 12, QFont::Medium, -0.2},    {"micro", 11, QFont::Medium, 0},
    };
    TextRoles roles;
    for (const auto& c : cases) {
        const TextRole role = roles.property(c.name).value<TextRole>();
        EXPECT_DOUBLE_EQ(role.size, c.size) << c.name;
        EXPECT_EQ(role.weight, c.weight) << c.name;
        EXPECT_DOUBLE_EQ(role.tracking, c.tracking) << c.name;
        const QFont font = Theme::font(role);
        EXPECT_NEAR(font.letterSpacing(), c.tracking, 1.0 / 64) << c.name;  // Qt keeps 1/64 steps
        EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing) << c.name;
        EXPECT_EQ(font.weight(), c.weight) << c.name;
    }
}

TEST(ThemeTest, RolesDrawInInterAtTheirPixelSizeWithThreeDistinctWeights) {
    for (const TextRole& role : {TextRole::body, TextRole::micro, TextRole::title}) {
        const QFontInfo info(Theme::font(role));
        EXPECT_EQ(info.family(), "Inter") << "fonts-inter is not installed";
        // Sizes are logical pixels, not points.
        EXPECT_NEAR(info.pixelSize(), role.size, 0.5) << role.size;
    }
    const QFontInfo regular(Theme::font(TextRole::body));
    const QFontInfo medium(Theme::font(TextRole::bodyMedium));
    const QFontInfo semibold(Theme::font(TextRole::heading));
    EXPECT_LT(regular.weight(), medium.weight());
    EXPECT_LT(medium.weight(), semibold.weight());
}

TEST(ThemeTest, DigitFontHasDigitsOfOneWidth) {
    const QFontMetricsF digits(Theme::digitFont(TextRole::badge));
    const double one = digits.horizontalAdvance(QStringLiteral("1111"));
    EXPECT_DOUBLE_EQ(one, digits.horizontalAdvance(QStringLiteral("8888")));
    EXPECT_DOUBLE_EQ(one, digits.horizontalAdvance(QStringLiteral("0470")));
}
