// The widths file lies in the project folder, which may come from anywhere: reading it never
// crashes, keeps only widths from 1 to 1254, and what is written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/Images/ThumbWidthsText.hpp"

using korvanta::app::ThumbWidthsText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto widths = ThumbWidthsText::parse(text);
    for (int width : widths) {
        if (width < 1 || width > ThumbWidthsText::largest) {
            std::abort();
        }
    }
    if (ThumbWidthsText::parse(ThumbWidthsText::text(widths)) != widths) {
        std::abort();
    }
    int next = size > 0 ? 1 + data[0] * 4 : 64;
    auto noted = ThumbWidthsText::noted(next, widths);
    if (noted.empty() || noted.front() != next || noted.size() > ThumbWidthsText::kept) {
        std::abort();
    }
    return 0;
}
