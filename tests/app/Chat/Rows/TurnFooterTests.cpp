#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Chat/Rows/TurnFooter.hpp"
#include "tests/app/Support/GermanLocale.hpp"

using korvanta::app::TurnFooter;

namespace {

struct FooterCase {
    TurnFooter footer;
    std::string text;
};

std::vector<FooterCase> footerCases() {
    auto duration = [](std::int64_t ms) {
        TurnFooter footer;
        footer.durationMs = ms;
        return footer;
    };
    auto cost = [](double dollars) {
        TurnFooter footer;
        footer.cost = dollars;
        return footer;
    };
    auto tokens = [](std::int64_t count) {
        TurnFooter footer;
        footer.tokens = count;
        return footer;
    };
    TurnFooter stopped;
    stopped.stopped = true;
    stopped.durationMs = 3200;
    stopped.cost = 0.012;
    TurnFooter everything;
    everything.stopped = true;
    everything.error = "Prompt is too long";
    everything.durationMs = 94000;
    everything.cost = 0.42;
    everything.tokens = 1234;
    TurnFooter failed;
    failed.error = "API Error: 529";
    failed.durationMs = 500;
    return {
        {TurnFooter{}, ""},
        {duration(3200), "3.2 s"},
        {duration(0), "0.0 s"},
        {duration(59949), "59.9 s"},
        {duration(59950), "60.0 s"},
        {duration(60000), "1 min 0 s"},
        {duration(90500), "1 min 31 s"},
        {duration(94000), "1 min 34 s"},
        {duration(3599500), "60 min 0 s"},
        {cost(0.042), "$0.042"},
        {cost(0.42), "$0.42"},
        {cost(0.1), "$0.10"},
        {cost(0.0999), "$0.100"},
        {cost(0), "$0.000"},
        {cost(12.345), "$12.35"},
        {tokens(1), "1 tokens"},
        {tokens(999), "999 tokens"},
        {tokens(1000), "1.0k tokens"},
        {tokens(15500), "15.5k tokens"},
        {tokens(999999), "1000.0k tokens"},
        {tokens(1000000), "1.0M tokens"},
        {tokens(2345678), "2.3M tokens"},
        {stopped, "Stopped \u00B7 3.2 s \u00B7 $0.012"},
        {everything, "Stopped \u00B7 Prompt is too long \u00B7 1 min 34 s \u00B7 $0.42 \u00B7 1.2k tokens"},
        {failed, "API Error: 529 \u00B7 0.5 s"},
    };
}

} // namespace

TEST(TurnFooterTest, TextTable) {
    for (const auto& item : footerCases()) {
        EXPECT_EQ(item.footer.text(), item.text);
    }
}

TEST(TurnFooterTest, TextTableUnderAGermanLocale) {
    korvanta::test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
    for (const auto& item : footerCases()) {
        EXPECT_EQ(item.footer.text(), item.text);
    }
}

TEST(TurnFooterTest, EqualityCoversEveryField) {
    TurnFooter a;
    a.durationMs = 1000;
    a.cost = 0.5;
    a.tokens = 10;
    a.error = "x";
    TurnFooter b = a;
    EXPECT_EQ(a, b);
    b.stopped = true;
    EXPECT_NE(a, b);
    b = a;
    b.cost = 0.25;
    EXPECT_NE(a, b);
    b = a;
    b.error = std::nullopt;
    EXPECT_NE(a, b);
}
