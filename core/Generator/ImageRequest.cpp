#include "core/Generator/ImageRequest.hpp"

#include <sys/stat.h>

#include "core/Generator/ImageFailure.hpp"

namespace korvanta {

void ImageRequest::validate() const {
    if (count < 1) {
        throw ImageFailure::invalidRequest("--count must be at least 1");
    }
    if (static_cast<std::int64_t>(refs.size()) > maxRefs) {
        throw ImageFailure::invalidRequest("a render takes at most " + std::to_string(maxRefs) + " reference images");
    }
    for (const auto& ref : refs) {
        struct stat info {};
        if (::stat(ref.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            throw ImageFailure::invalidRequest("reference image not found: " + ref.string());
        }
    }
}

std::string ImageRequest::rawValue(Background background) {
    switch (background) {
    case Background::transparent: return "transparent";
    case Background::opaque: return "opaque";
    case Background::auto_: return "auto";
    }
    return "auto";
}

std::optional<ImageRequest::Background> ImageRequest::backgroundFromRaw(std::string_view raw) {
    for (auto value : {Background::transparent, Background::opaque, Background::auto_}) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace korvanta
