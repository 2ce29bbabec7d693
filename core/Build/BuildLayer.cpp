/*
 * Turns a BuildLayer into a JSON object and back, under the same five keys.
 */
#include "core/Build/BuildLayer.hpp"

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

namespace {

nlohmann::json orNull(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

nlohmann::json BuildLayer::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    json["name"] = name;
    json["image"] = image;
    json["dark"] = orNull(dark);
    json["tinted"] = orNull(tinted);
    if (only) {
        json["only"] = *only;
    }
    return json;
}

BuildLayer BuildLayer::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for a build layer");
    // The values fill the constructor's parameters by position. The last three share one type, so
    // a swapped pair would still compile and mix up the images.
    return {JSONDecode::string(json, "name"), JSONDecode::string(json, "image"),
            JSONDecode::optionalString(json, "dark"), JSONDecode::optionalString(json, "tinted"),
            JSONDecode::optionalString(json, "only")};
}

} // namespace korvanta
