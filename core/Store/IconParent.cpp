#include "core/Store/IconParent.hpp"

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

IconParent IconParent::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for \"parent\"");
    return {JSONDecode::string(json, "set"), JSONDecode::string(json, "icon")};
}

} // namespace korvanta
