#pragma once

#include <optional>
#include <string>

#include "core/Generator/ImageModelOption.hpp"

namespace korvanta::agent {

// The texts the model menus and the settings show for one image model: its maker and short
// name, one-line summaries, the Price and Transparency values and the cost footnote. Pure
// functions of the option.
class ImageModelTexts {
public:
    // The trimmed text before the first ": " of the name, when that is not empty.
    static std::optional<std::string> maker(const ImageModelOption& option);
    // The name after the maker's ": ", or the whole name when it has no maker.
    static std::string shortName(const ImageModelOption& option);
    // "$0.04 an image · transparent"; the price part is lower case when not listed.
    static std::string summary(const ImageModelOption& option);
    // The name followed by the summary's facts.
    static std::string menuTitle(const ImageModelOption& option);
    // "$0.04 an image · Transparent", "$30 per 1M tokens · Background cut out".
    static std::string menuSubtitle(const ImageModelOption& option);
    static std::string priceValue(const ImageModelOption& option);
    static std::string transparencyValue(const ImageModelOption& option);
    // What a render costs beyond the listed price, and what a painted background means.
    static std::optional<std::string> costNote(const ImageModelOption& option);
    // "$2", "$2.50", "$0.035" (ImagePrice's format).
    static std::string dollars(double amount);

    // " · ": the joiner of the facts.
    static const std::string joiner;
};

} // namespace korvanta::agent
