#include "core/Store/FixAttempt.hpp"

#include <string>

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

std::string_view FixAttempt::text(Kind kind) {
    switch (kind) {
    case Kind::transparencyEdit:
        return "transparency-edit";
    case Kind::reroll:
        return "reroll";
    case Kind::cutout:
        return "cutout";
    }
    return "reroll";
}

std::optional<FixAttempt::Kind> FixAttempt::kindFromText(std::string_view text) {
    for (Kind kind : {Kind::transparencyEdit, Kind::reroll, Kind::cutout}) {
        if (FixAttempt::text(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

nlohmann::json FixAttempt::toJSON() const {
    return {{"kind", std::string(text(kind))}, {"transparent", transparent}, {"seconds", seconds}};
}

FixAttempt FixAttempt::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for a fix attempt");
    FixAttempt attempt;
    std::string kind = JSONDecode::string(json, "kind");
    auto parsed = kindFromText(kind);
    if (!parsed) {
        JSONDecode::fail("kind", "Cannot initialize Kind from invalid String value " + kind);
    }
    attempt.kind = *parsed;
    attempt.transparent = JSONDecode::boolean(json, "transparent");
    attempt.seconds = JSONDecode::number(json, "seconds");
    return attempt;
}

} // namespace korvanta
