#include <clocale>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Generator/ImagePrice.hpp"

namespace korvanta {
namespace {

TEST(ImagePrice, ReadsTheFirstEndpointWithAnOutputPrice) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<ImagePrice> price;
    };
    const std::string twoPerImage =
        R"([{"pricing":[{"billable":"output_image","unit":"image","cost_usd":0.04},{"billable":"output_image","unit":"image","cost_usd":0.08},{"billable":"input_image","unit":"image","cost_usd":0.01}]}])";
    const ImagePrice range{ImagePrice::Range{0.04, 0.08}, std::nullopt, 0.01};
    const std::vector<Case> cases = {
        {"range with references", twoPerImage, range},
        {"wrapped in data and endpoints", R"({"data":{"endpoints":)" + twoPerImage + "}}", range},
        {"endpoints object", R"({"endpoints":)" + twoPerImage + "}", range},
        {"data array", R"({"data":)" + twoPerImage + "}", range},
        {"one cost", R"([{"pricing":[{"billable":"output_image","unit":"image","cost_usd":0.04}]}])",
         ImagePrice{ImagePrice::Range{0.04, 0.04}, std::nullopt, std::nullopt}},
        {"tokens", R"([{"pricing":[{"billable":"output_image","unit":"token","cost_usd":0.00004},{"billable":"output_image","unit":"token","cost_usd":0.00003},{"billable":"input_image","unit":"image","cost_usd":0.01}]}])",
         ImagePrice{std::nullopt, 30.0, std::nullopt}},
        {"second endpoint decides", R"([{"pricing":[{"billable":"input_image","unit":"image","cost_usd":0.01}]},{"pricing":[{"billable":"output_image","unit":"image","cost_usd":0.2}]}])",
         ImagePrice{ImagePrice::Range{0.2, 0.2}, std::nullopt, std::nullopt}},
        {"string cost", R"([{"pricing":[{"billable":"output_image","unit":"image","cost_usd":"0.04"}]}])", std::nullopt},
        {"empty data", R"({"data":{}})", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
        {"no pricing", R"([{"pricing":[]},{"name":"x"}])", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto price = ImagePrice::parse(c.body);
        ASSERT_EQ(price.has_value(), c.price.has_value()) << c.name;
        if (price) {
            ASSERT_EQ(price->perImage.has_value(), c.price->perImage.has_value()) << c.name;
            if (price->perImage) {
                EXPECT_DOUBLE_EQ(price->perImage->lower, c.price->perImage->lower) << c.name;
                EXPECT_DOUBLE_EQ(price->perImage->upper, c.price->perImage->upper) << c.name;
            }
            ASSERT_EQ(price->perMillionTokens.has_value(), c.price->perMillionTokens.has_value()) << c.name;
            if (price->perMillionTokens) {
                EXPECT_NEAR(*price->perMillionTokens, *c.price->perMillionTokens, 1e-9) << c.name;
            }
            EXPECT_EQ(price->perReference, c.price->perReference) << c.name;
        }
    }
}

TEST(ImagePrice, LabelsAndDollarsUnderAnyLocale) {
    struct Case {
        double amount;
        const char* text;
    };
    const std::vector<Case> cases = {{2, "$2"},       {1.5, "$1.50"},   {0.25, "$0.25"}, {0.2, "$0.20"},
                                     {0.1, "$0.10"},  {0.04, "$0.04"},  {0.035, "$0.035"}, {0.005, "$0.005"},
                                     {0, "$0.00"},    {0.167, "$0.17"}, {30, "$30"},
                                     {2.5, "$2.50"},  {0.5, "$0.50"},
                                     // Outside amounts: never through an integer type.
                                     {1e19, "$10000000000000000000"},
                                     {std::numeric_limits<double>::quiet_NaN(), "Price not listed"},
                                     {std::numeric_limits<double>::infinity(), "Price not listed"}};
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, locale);
        for (const Case& c : cases) {
            EXPECT_EQ(ImagePrice::dollars(c.amount), c.text) << c.amount << " in " << locale;
        }
        const std::string huge = ImagePrice::dollars(1e300);
        EXPECT_EQ(huge.substr(0, 2), "$1") << huge;
        EXPECT_EQ(huge.size(), 302u) << huge;
        EXPECT_EQ(huge.find_first_not_of("0123456789", 1), std::string::npos) << huge;
        EXPECT_EQ((ImagePrice{ImagePrice::Range{0.04, 0.08}, std::nullopt, 0.01}).label(), "$0.04 to $0.08 an image");
        EXPECT_EQ((ImagePrice{ImagePrice::Range{0.04, 0.04}, std::nullopt, std::nullopt}).label(), "$0.04 an image");
        EXPECT_EQ((ImagePrice{std::nullopt, 30.0, std::nullopt}).label(), "$30 per million image tokens");
        EXPECT_EQ(ImagePrice{}.label(), "Price not listed");
        std::setlocale(LC_ALL, previous.c_str());
    }
}

} // namespace
} // namespace korvanta
