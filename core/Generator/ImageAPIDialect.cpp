#include "core/Generator/ImageAPIDialect.hpp"

namespace korvanta {

std::string rawValue(ImageAPIDialect dialect) {
    switch (dialect) {
    case ImageAPIDialect::openai: return "openai";
    case ImageAPIDialect::openrouter: return "openrouter";
    }
    return "openai";
}

std::optional<ImageAPIDialect> imageAPIDialect(std::string_view raw) {
    if (raw == "openai") {
        return ImageAPIDialect::openai;
    }
    if (raw == "openrouter") {
        return ImageAPIDialect::openrouter;
    }
    return std::nullopt;
}

} // namespace korvanta
