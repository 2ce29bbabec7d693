#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Base/Environment.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta {

// A provider's usage or spending limit, remembered in limit.json in the state folder so the
// tool and the application can tell why renders fail and until when. Bookkeeping only: no
// operation here reports a failure to its caller.
struct RenderLimit {
    // The provider raw value that reported it; any other text is kept unchanged.
    std::string provider;
    std::optional<Date> resetsAt;
    std::optional<std::string> plan;
    std::optional<std::string> note;
    Date recorded;

    // A limit with no reset time stays in force this long after it was recorded.
    static constexpr std::chrono::seconds defaultSpan{86400};

    // The Codex usage limit in an error text (plain JSON or JSON escaped inside a string).
    static std::optional<RenderLimit> parseCodex(std::string_view text, Date now);

    // Replaces limit.json with this record; failures are ignored.
    static void record(const RenderLimit& limit, const Environment& environment);
    // Removes limit.json and the older codex-limit.json; failures are ignored.
    static void clear(const Environment& environment);
    // The recorded limit when it is still in force at `now`; every problem reads as none.
    static std::optional<RenderLimit> current(const Environment& environment, Date now);

    // $KORVANTA_STATE_DIR, else $XDG_STATE_HOME/korvanta, else the account's ~/.local/state/korvanta.
    static std::filesystem::path stateDirectory(const Environment& environment);
    static std::filesystem::path stateURL(const Environment& environment);

    // The sentence for the user. `timeZone` is an IANA zone id and `locale` an ICU locale id;
    // empty ones mean the system's current zone and the user's locale.
    std::string message(Date now, const std::string& timeZone = {}, const std::string& locale = {}) const;

    nlohmann::json toJSON() const;
    // Throws JSONDecode::Error.
    static RenderLimit fromJSON(const nlohmann::json& json);

    friend bool operator==(const RenderLimit&, const RenderLimit&) = default;
};

} // namespace korvanta
