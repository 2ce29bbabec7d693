#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/Base/Environment.hpp"

namespace korvanta {

// The work folders of a render in the user's scratch folder. Each is named
// "<prefix><pid>-<second>-XXXXXX" after the process that made it and when, so that any later run
// can tell whose it is: a run sweeps away the folders of processes that ended without removing
// theirs (killed, or crashed), and a run stopped by a signal removes its own on the way out.
class ScratchFolder {
public:
    // The kinds of work folder: a render's files, the folder a Codex render runs in, and the
    // copies of icon images the application hands to other applications in a drag.
    static constexpr std::array<std::string_view, 3> prefixes{"korvanta-gen-", "codex-imagegen-", "korvanta-drag-"};
    // A folder without an owner in its name (made by an older korvanta) is swept this long after
    // its last change.
    static constexpr std::int64_t ownerlessAge = 24 * 60 * 60;

    struct Owner {
        std::int32_t pid = 0;
        // Unix seconds when the folder was made.
        std::int64_t made = 0;
    };

    // A new private folder in the scratch folder. Throws StoreError::io.
    static std::filesystem::path make(std::string_view prefix, const Environment& environment);
    // Removes the work folders whose process is gone; with `own`, this process's too. Answers
    // how many went. Never throws.
    static std::size_t sweep(const Environment& environment, bool own = false);
    // Whose folder a name is; nothing for a name of another form.
    static std::optional<Owner> owner(std::string_view name);
};

} // namespace korvanta
