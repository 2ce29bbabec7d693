/*
 * Stores the progress of a build as JSON, reads it back, and answers two questions about it:
 * whether its process still runs, and which round of plans a folder has reached. The state names
 * live in rawValue, and stateNamed searches them in reverse, so writing and reading share one
 * spelling. encoded and decoded add the byte format of StateCoding to toJSON and fromJSON.
 */
#include "core/Build/BuildRun.hpp"

#include <limits>

#include <dirent.h>
#include <unistd.h>

#include "core/Base/JSONDecode.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

namespace {

template <typename T>
nlohmann::json orNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::optional<std::int32_t> int32(const std::optional<std::int64_t>& value, const char* key) {
    if (!value) {
        return std::nullopt;
    }
    // Checked before narrowing because a process number must not change silently: 4294967297 would
    // be cut to 1, which is a different process.
    if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
        JSONDecode::fail(key, "the number does not fit 32 bits");
    }
    return static_cast<std::int32_t>(*value);
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool hasPrefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool hasSuffix(std::string_view text, std::string_view suffix) {
    // The length test has to come first; with a shorter text the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

BuildRun::BuildRun(State state, std::optional<std::string> stage, std::vector<std::string> stages,
                   std::optional<std::string> failed, std::int32_t pid, std::optional<std::int32_t> host,
                   std::int64_t round, Date started, Date updated)
    : state(state), stage(std::move(stage)), stages(std::move(stages)), failed(std::move(failed)), pid(pid),
      host(host), round(round), started(StateCoding::wholeSeconds(started)),
      updated(StateCoding::wholeSeconds(updated)) {}

std::string_view BuildRun::rawValue(State state) {
    switch (state) {
    case State::running:
        return "running";
    case State::done:
        return "done";
    case State::failed:
        return "failed";
    }
    // Reached only by a value outside the enum. The switch has no default, which lets compilers
    // warn when a new state is not handled.
    return "running";
}

std::optional<BuildRun::State> BuildRun::stateNamed(std::string_view rawValue) {
    // A new state must be added to this list too, or the name rawValue writes for it cannot be
    // read back.
    for (State state : {State::running, State::done, State::failed}) {
        if (BuildRun::rawValue(state) == rawValue) {
            return state;
        }
    }
    return std::nullopt;
}

// The start time goes along with the pid because the system reuses process numbers. A finished or
// failed run returns false without looking at the process.
bool BuildRun::isLive() const { return state == State::running && ProcessTree::isAlive(pid, started); }

std::int64_t BuildRun::roundIn(const std::filesystem::path& folder) {
    std::int64_t count = 0;
    std::filesystem::path rounds = folder / "rounds";
    // A folder without rounds/ makes opendir return null and adds nothing. With plan-1.json and
    // plan-2.json in rounds/ and a plan.json beside it, the result is 3.
    if (DIR* dir = ::opendir(rounds.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (hasPrefix(name, "plan-") && hasSuffix(name, ".json")) {
                ++count;
            }
        }
        ::closedir(dir);
    }
    if (::access((folder / "plan.json").c_str(), F_OK) == 0) {
        ++count;
    }
    return count;
}

nlohmann::json BuildRun::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    // The current number is written whatever was read, as the struct does not keep the schema of
    // its source.
    json["schema"] = currentSchema;
    json["state"] = rawValue(state);
    json["stage"] = orNull(stage);
    json["stages"] = stages;
    json["failed"] = orNull(failed);
    json["pid"] = pid;
    json["host"] = orNull(host);
    json["round"] = round;
    json["started"] = StateCoding::formatDate(started);
    json["updated"] = StateCoding::formatDate(updated);
    return json;
}

BuildRun BuildRun::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for a build run");
    // A missing schema counts as the current one. The number is checked before the other keys, so
    // a newer layout is reported as such and not as a missing or wrong field.
    auto schema = JSONDecode::optionalInteger(json, "schema").value_or(currentSchema);
    if (schema > currentSchema) {
        throw StoreError::newerSchema(schema);
    }
    BuildRun run;
    std::string stateText = JSONDecode::string(json, "state");
    auto state = stateNamed(stateText);
    if (!state) {
        JSONDecode::fail("state", "Cannot initialize State from invalid String value " + stateText);
    }
    run.state = *state;
    run.stage = JSONDecode::optionalString(json, "stage");
    auto stages = JSONDecode::optionalStringList(json, "stages");
    if (!stages) {
        JSONDecode::fail("stages", "no value associated with the key");
    }
    run.stages = std::move(*stages);
    run.failed = JSONDecode::optionalString(json, "failed");
    // The decoded pid is always present here, so the optional that int32 returns is never empty
    // and can be dereferenced.
    run.pid = *int32(JSONDecode::integer(json, "pid"), "pid");
    run.host = int32(JSONDecode::optionalInteger(json, "host"), "host");
    run.round = JSONDecode::integer(json, "round");
    run.started = JSONDecode::date(json, "started");
    run.updated = JSONDecode::date(json, "updated");
    return run;
}

std::string BuildRun::encoded() const { return StateCoding::encode(toJSON()); }

// A damaged status and one in a newer schema both come back empty; fromJSON tells them apart by
// its exceptions.
std::optional<BuildRun> BuildRun::decoded(std::string_view bytes) {
    try {
        return fromJSON(StateCoding::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace korvanta
