#include "core/Store/Project.hpp"

#include "core/Base/JSONDecode.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

nlohmann::json Project::toJSON() const {
    return {{"schema", schema}, {"created", StateCoding::formatDate(created)}};
}

Project Project::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "at the top level");
    Project project;
    project.schema = JSONDecode::integer(json, "schema");
    if (project.schema > currentSchema) {
        throw StoreError::newerSchema(project.schema);
    }
    project.created = JSONDecode::date(json, "created");
    return project;
}

} // namespace korvanta
