#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/StateCoding.hpp"

namespace korvanta {

// The live status of one direction's build, run.json in its build folder, kept by the builder.
struct BuildRun {
    enum class State { running, done, failed };

    static constexpr std::int64_t currentSchema = 1;
    static constexpr const char* fileName = "run.json";

    State state = State::running;
    std::optional<std::string> stage;
    std::vector<std::string> stages;
    std::optional<std::string> failed;
    std::int32_t pid = 0;
    std::optional<std::int32_t> host;
    std::int64_t round = 0;
    Date started{};
    Date updated{};

    BuildRun() = default;
    // `started` and `updated` are floored to whole seconds.
    BuildRun(State state, std::optional<std::string> stage, std::vector<std::string> stages,
             std::optional<std::string> failed, std::int32_t pid, std::optional<std::int32_t> host,
             std::int64_t round, Date started, Date updated);

    static std::string_view rawValue(State state);
    static std::optional<State> stateNamed(std::string_view rawValue);

    // Running, and its builder (pid with its start time) still alive.
    bool isLive() const;

    // The layer-plan round of a build folder: plan-*.json files in rounds/, plus one for plan.json.
    static std::int64_t roundIn(const std::filesystem::path& folder);

    // Always the ten keys, "schema" 1, nulls written.
    nlohmann::json toJSON() const;
    // Throws StoreError::newerSchema for a schema above 1, JSONDecode::Error for anything else wrong.
    static BuildRun fromJSON(const nlohmann::json& json);
    // The bytes of run.json: the state coding followed by one line feed.
    std::string encoded() const;
    // Decodes run.json bytes; nothing when they are not a run status this build reads.
    static std::optional<BuildRun> decoded(std::string_view bytes);

    friend bool operator==(const BuildRun&, const BuildRun&) = default;
};

} // namespace korvanta
