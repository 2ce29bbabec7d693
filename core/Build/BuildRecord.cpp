/*
 * Converts the summary of a finished build to JSON and back, and carries the products of an older
 * record into a newer one. The schema field acts as the switch for the products: the constructor
 * sets it together with them, keepMade looks at it before copying, and toJSON tests it alone
 * before writing any of them. encoded and decoded put the byte format of StateCoding around toJSON
 * and fromJSON. Errors leave fromJSON as exceptions, while decoded turns them into an empty
 * result.
 */
#include "core/Build/BuildRecord.hpp"

#include <limits>

#include "core/Build/FileDigest.hpp"
#include "core/Base/JSONDecode.hpp"

namespace korvanta {

namespace {

template <typename T>
nlohmann::json orNull(const std::optional<T>& value) {
    // Both arms are spelled out as json values because the two sides of a conditional need a
    // common type.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::optional<std::int32_t> optionalInt32(const nlohmann::json& json, const char* key) {
    auto value = JSONDecode::optionalInteger(json, key);
    if (!value) {
        return std::nullopt;
    }
    // The range is checked on the wide value, before the cast could change it: 2147483647 passes
    // and 2147483648 fails.
    if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
        JSONDecode::fail(key, "the number does not fit 32 bits");
    }
    return static_cast<std::int32_t>(*value);
}

} // namespace

BuildRecord::BuildRecord(std::string pick, std::string korvanta, std::string engine, std::vector<std::string> stages,
                         std::optional<std::string> failed, Date built, std::optional<Made> made)
    : pick(std::move(pick)), korvanta(std::move(korvanta)), engine(std::move(engine)), stages(std::move(stages)),
      failed(std::move(failed)), built(StateCoding::wholeSeconds(built)) {
    // Without made, schema and the products stay empty. With it, schema is set even when host,
    // hero or ground inside it are empty. The argument is this constructor's own copy, so its
    // strings and lists can be moved out.
    if (made) {
        schema = 1;
        host = made->host;
        round = made->round;
        package = std::move(made->package);
        hero = std::move(made->hero);
        renders = std::move(made->renders);
        ground = std::move(made->ground);
        layers = std::move(made->layers);
    }
}

// The products are replaced as one set, never mixed from two builds. If the earlier record has a
// schema but no hero, a hero already held here is cleared too. An earlier record without a schema
// changes nothing.
void BuildRecord::keepMade(const BuildRecord& earlier) {
    if (!earlier.schema) {
        return;
    }
    schema = earlier.schema;
    host = earlier.host;
    round = earlier.round;
    package = earlier.package;
    hero = earlier.hero;
    renders = earlier.renders;
    ground = earlier.ground;
    layers = earlier.layers;
}

std::string BuildRecord::sha256(const std::filesystem::path& file) { return sha256Hex(file); }

nlohmann::json BuildRecord::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    json["pick"] = pick;
    json["korvanta"] = korvanta;
    json["engine"] = engine;
    json["stages"] = stages;
    json["failed"] = orNull(failed);
    json["built"] = StateCoding::formatDate(built);
    if (schema) {
        json["schema"] = *schema;
        json["host"] = orNull(host);
        json["round"] = orNull(round);
        json["package"] = orNull(package);
        json["hero"] = orNull(hero);
        json["renders"] = renders ? nlohmann::json(*renders) : nlohmann::json(nullptr);
        json["ground"] = ground ? ground->toJSON() : nlohmann::json(nullptr);
        // An empty list is written as [] and an absent one as null, so the file keeps the two
        // apart.
        if (layers) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& layer : *layers) {
                list.push_back(layer.toJSON());
            }
            json["layers"] = std::move(list);
        } else {
            json["layers"] = nullptr;
        }
    }
    return json;
}

BuildRecord BuildRecord::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for a build record");
    BuildRecord record;
    record.pick = JSONDecode::string(json, "pick");
    record.korvanta = JSONDecode::string(json, "korvanta");
    record.engine = JSONDecode::string(json, "engine");
    auto stages = JSONDecode::optionalStringList(json, "stages");
    // The helper reports a missing list as an empty optional, but this key is required. The
    // dereference below relies on fail throwing.
    if (!stages) {
        JSONDecode::fail("stages", "no value associated with the key");
    }
    record.stages = std::move(*stages);
    record.failed = JSONDecode::optionalString(json, "failed");
    record.built = JSONDecode::date(json, "built");
    record.schema = JSONDecode::optionalInteger(json, "schema");
    record.host = optionalInt32(json, "host");
    record.round = JSONDecode::optionalInteger(json, "round");
    record.package = JSONDecode::optionalString(json, "package");
    record.hero = JSONDecode::optionalString(json, "hero");
    if (JSONDecode::has(json, "renders")) {
        record.renders = JSONDecode::stringMap(json, "renders");
    }
    if (JSONDecode::has(json, "ground")) {
        record.ground = BuildLayer::fromJSON(json.at("ground"));
    }
    if (JSONDecode::has(json, "layers")) {
        const auto& list = json.at("layers");
        // Iterating a JSON object would visit its values and a plain value would yield itself, so
        // without this check either could be taken for a list of layers.
        if (!list.is_array()) {
            JSONDecode::fail("layers", std::string("expected an array but found ") + list.type_name());
        }
        std::vector<BuildLayer> layers;
        layers.reserve(list.size());
        for (const auto& item : list) {
            layers.push_back(BuildLayer::fromJSON(item));
        }
        record.layers = std::move(layers);
    }
    return record;
}

std::string BuildRecord::encoded() const { return StateCoding::encode(toJSON()); }

// Callers learn only that the bytes could not be read; those that need the reason call fromJSON
// and catch its exception.
std::optional<BuildRecord> BuildRecord::decoded(std::string_view bytes) {
    try {
        return fromJSON(StateCoding::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace korvanta
