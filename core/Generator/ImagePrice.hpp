#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// What one image model costs, as OpenRouter's public price listing states it.
struct ImagePrice {
    // US dollars per generated image, lowest and highest listed (equal for a single cost).
    struct Range {
        double lower = 0;
        double upper = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    std::optional<Range> perImage;
    // US dollars per million output image tokens; only when no per-image cost is listed.
    std::optional<double> perMillionTokens;
    // US dollars per reference image; only together with perImage.
    std::optional<double> perReference;

    // The price of a model's endpoints listing: the first endpoint listing an output price
    // decides. Nothing for anything unreadable.
    static std::optional<ImagePrice> parse(std::string_view endpoints);

    // "$0.04 to $0.08 an image", "$30 per million image tokens" or "Price not listed".
    std::string label() const;
    // "$2", "$1.50", "$0.035": the point is always ".", whatever the locale. A whole amount
    // prints whole however large; an amount that is not a number gives "Price not listed".
    static std::string dollars(double amount);

    friend bool operator==(const ImagePrice&, const ImagePrice&) = default;
};

} // namespace korvanta
