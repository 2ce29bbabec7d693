#include "core/Image/ImageInfo.hpp"

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

ImageInfo ImageInfo::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for \"image\"");
    return {JSONDecode::integer(json, "width"), JSONDecode::integer(json, "height"), JSONDecode::boolean(json, "alpha")};
}

} // namespace korvanta
