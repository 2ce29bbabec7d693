#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Build/BuildLayer.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta {

// The record of a finished build of one direction, build.json in its build folder.
// The last eight members are the products: present (schema 1) only for a build that made some.
struct BuildRecord {
    // The products of a build, as one argument of the constructor.
    struct Made {
        std::optional<std::int32_t> host;
        std::int64_t round = 0;
        std::string package;
        std::optional<std::string> hero;
        std::map<std::string, std::string> renders;
        std::optional<BuildLayer> ground;
        std::vector<BuildLayer> layers;

        friend bool operator==(const Made&, const Made&) = default;
    };

    static constexpr const char* fileName = "build.json";

    std::string pick;
    std::string korvanta;
    std::string engine;
    std::vector<std::string> stages;
    std::optional<std::string> failed;
    Date built{};
    std::optional<std::int64_t> schema;
    std::optional<std::int32_t> host;
    std::optional<std::int64_t> round;
    std::optional<std::string> package;
    std::optional<std::string> hero;
    std::optional<std::map<std::string, std::string>> renders;
    std::optional<BuildLayer> ground;
    std::optional<std::vector<BuildLayer>> layers;

    BuildRecord() = default;
    // `built` is floored to whole seconds; with `made`, schema is 1 and the products are copied.
    BuildRecord(std::string pick, std::string korvanta, std::string engine, std::vector<std::string> stages,
                std::optional<std::string> failed, Date built, std::optional<Made> made = std::nullopt);

    // Takes over the products of an earlier record that has them; keeps everything else.
    void keepMade(const BuildRecord& earlier);

    // The file's SHA-256 as lower-case hex; throws StoreError::io.
    static std::string sha256(const std::filesystem::path& file);

    // Six keys without a schema, fourteen with one (nulls written).
    nlohmann::json toJSON() const;
    // Throws JSONDecode::Error for a missing required key, a wrong type, a bad date or a host
    // outside 32 bits. Unknown keys are ignored.
    static BuildRecord fromJSON(const nlohmann::json& json);
    // The bytes of build.json: the state coding followed by one line feed.
    std::string encoded() const;
    // Decodes build.json bytes; nothing when they are not a valid record.
    static std::optional<BuildRecord> decoded(std::string_view bytes);

    friend bool operator==(const BuildRecord&, const BuildRecord&) = default;
};

} // namespace korvanta
