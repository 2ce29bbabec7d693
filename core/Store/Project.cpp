#include "core/Store/Project.hpp"

#include "core/Base/JSONDecode.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

nlohmann::json Project::toJSON() const {
    nlohmann::json json = {{"schema", schema}, {"created", StateCoding::formatDate(created)}};
    if (highestSet) {
        json["highestSet"] = *highestSet;
    }
    return json;
}

Project Project::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "at the top level");
    Project project;
    project.schema = JSONDecode::integer(json, "schema");
    if (project.schema > currentSchema) {
        throw StoreError::newerSchema(project.schema);
    }
    project.created = JSONDecode::date(json, "created");
    // A value that is not a whole number is passed over: the set folders still count.
    if (auto found = json.find("highestSet"); found != json.end()) {
        project.highestSet = JSONDecode::asInteger(*found);
    }
    return project;
}

} // namespace korvanta
