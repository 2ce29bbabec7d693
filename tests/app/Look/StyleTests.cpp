#include <optional>

#include <gtest/gtest.h>

#include "app/Look/GlassSegmentStyle.hpp"
#include "app/Look/IconButtonStyle.hpp"
#include "app/Look/QuietFillStyle.hpp"
#include "app/Look/SecondaryButtonStyle.hpp"
#include "app/Look/Styles.hpp"
#include "app/Look/Theme.hpp"

using namespace korvanta::app;

namespace {

QColor white(double alpha) { return Theme::white(alpha); }

::testing::AssertionResult sameColour(const QColor& actual, const QColor& expected) {
    if (actual.rgb() == expected.rgb() && std::abs(actual.alphaF() - expected.alphaF()) < 0.002) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                         << expected.name(QColor::HexArgb).toStdString();
}

} // namespace

TEST(QuietFillStyleTest, FillFollowsOnPressedHovering) {
    struct Case {
        bool on, pressed, hovering;
        double rest;
        QColor fill;
    };
    const Case cases[] = {
        {true, true, false, 0.08, Theme::at(Theme::blue(), 0.85)},
        {true, true, true, 0.08, Theme::at(Theme::blue(), 0.85)},
        {true, false, true, 0.08, Theme::blue()},
        {true, false, false, 0.08, Theme::blue()},
        {false, true, true, 0.06, white(0.13)},  // pressed wins over hovering
        {false, false, true, 0.06, white(0.10)},
        {false, false, false, 0.06, white(0.06)},
        {false, true, false, 0.08, white(0.15)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameColour(QuietFillStyle{c.on, 10, c.rest}.plate(c.pressed, c.hovering), c.fill))
            << c.on << c.pressed << c.hovering;
        EXPECT_TRUE(sameColour(Styles::quietFill(c.on, c.rest, c.pressed, c.hovering), c.fill));
    }
    EXPECT_TRUE(sameColour(QuietFillStyle{true, 9, 0.08}.label(), QColor(Qt::white)));
    EXPECT_TRUE(sameColour(QuietFillStyle{false, 9, 0.08}.label(), Theme::textButton()));
}

TEST(IconButtonStyleTest, RadiusPlateAndForeground) {
    EXPECT_DOUBLE_EQ((IconButtonStyle{12, 12, false, false}.cornerRadius()), 6);
    EXPECT_DOUBLE_EQ((IconButtonStyle{28, 28, false, false}.cornerRadius()), 8);
    EXPECT_DOUBLE_EQ((IconButtonStyle{20, 16, false, false}.cornerRadius()), 8);
    struct Case {
        bool active, dimmed, enabled, pressed, hovering;
        double plate;
        QColor foreground;
    };
    const Case cases[] = {
        {true, false, false, true, true, 0, Theme::textDisabled()},  // disabled: no plate, even pressed
        {false, false, true, true, false, 0.12, Theme::glyph()},
        {true, false, true, true, false, 0.12, Theme::textPrimary()},
        {true, false, true, false, true, 0.1, Theme::textPrimary()},
        {false, false, true, false, true, 0.07, Theme::textPrimary()},
        {false, false, true, false, false, 0, Theme::glyph()},
        {false, true, true, false, true, 0.07, Theme::textDisabled()},  // dimmed keeps the plate
        {true, true, true, false, false, 0.1, Theme::textDisabled()},
    };
    for (const auto& c : cases) {
        const IconButtonStyle style{24, 24, c.active, c.dimmed};
        EXPECT_DOUBLE_EQ(style.plateOpacity(c.enabled, c.pressed, c.hovering), c.plate);
        EXPECT_TRUE(sameColour(style.foreground(c.enabled, c.hovering), c.foreground));
    }
}

TEST(SecondaryButtonStyleTest, PaddingFormsAndFills) {
    struct Padding {
        double height;
        std::optional<double> given;
        double padding;
    };
    for (const auto& c : {Padding{24, std::nullopt, 10}, Padding{25.9, std::nullopt, 10}, Padding{26, std::nullopt, 12},
                          Padding{32, std::nullopt, 12}, Padding{24, 14.0, 14}, Padding{30, 0.0, 0}}) {
        SecondaryButtonStyle style;
        style.height = c.height;
        style.horizontalPadding = c.given;
        EXPECT_DOUBLE_EQ(style.padding(), c.padding) << c.height;
        EXPECT_DOUBLE_EQ(Styles::capsulePadding(c.height, c.given ? QVariant(*c.given) : QVariant()), c.padding);
    }
    struct Fill {
        bool primary, destructive, pressed, hovering;
        QColor fill, label;
    };
    const Fill cases[] = {
        {true, true, false, false, Theme::textPrimary(), Theme::ink()},  // primary wins
        {true, false, false, true, Theme::at(Theme::textPrimary(), 0.92), Theme::ink()},
        {true, false, true, true, Theme::at(Theme::textPrimary(), 0.8), Theme::ink()},
        {false, true, false, false, Theme::danger(), QColor(Qt::white)},
        {false, true, false, true, Theme::at(Theme::danger(), 0.92), QColor(Qt::white)},
        {false, true, true, false, Theme::at(Theme::danger(), 0.8), QColor(Qt::white)},
        {false, false, false, false, white(0.12), Theme::textButton()},
        {false, false, false, true, white(0.145), Theme::textButton()},
        {false, false, true, true, white(0.17), Theme::textButton()},
    };
    for (const auto& c : cases) {
        SecondaryButtonStyle style;
        style.primary = c.primary;
        style.destructive = c.destructive;
        EXPECT_TRUE(sameColour(style.fill(c.pressed, c.hovering), c.fill));
        EXPECT_TRUE(sameColour(style.label(), c.label));
    }
    EXPECT_DOUBLE_EQ(SecondaryButtonStyle::opacity(false), 0.5);
    EXPECT_DOUBLE_EQ(SecondaryButtonStyle::opacity(true), 1);
}

TEST(GlassSegmentStyleTest, PlateAndForeground) {
    struct Case {
        bool active, enabled, pressed, hovering;
        double plate;
        QColor foreground;
    };
    const Case cases[] = {
        {true, false, true, true, 0, Theme::textDisabled()},
        {false, true, true, true, 0.12, Theme::textButton()},
        {true, true, false, true, 0.1, Theme::textPrimary()},
        {false, true, false, true, 0.06, Theme::textButton()},
        {false, true, false, false, 0, Theme::glyph()},
    };
    for (const auto& c : cases) {
        const GlassSegmentStyle style{28, 28, c.active};
        EXPECT_DOUBLE_EQ(style.plateOpacity(c.enabled, c.pressed, c.hovering), c.plate);
        EXPECT_TRUE(sameColour(style.foreground(c.enabled, c.hovering), c.foreground));
    }
}
