#include "core/Store/GeneratorInfo.hpp"

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

GeneratorInfo GeneratorInfo::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for \"generator\"");
    return {JSONDecode::string(json, "tool"), JSONDecode::string(json, "model")};
}

} // namespace korvanta
