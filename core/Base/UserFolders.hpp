#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/Base/Environment.hpp"

namespace korvanta {

// The per-user folders every program of the product agrees on.
class UserFolders {
public:
    // The account's home folder as the password database reports it (HOME is not read);
    // the process's HOME, then "/", only when the database has no entry.
    static std::filesystem::path accountHome();

    // The user's home folder: HOME from the environment when it is absolute, else the account's.
    static std::filesystem::path home(const Environment& environment);

    // A leading "~" or "~/" becomes the account's home folder; a relative result is made
    // absolute against the current folder. Nothing is created.
    static std::filesystem::path expandingTilde(std::string_view path);

    // ${XDG_DATA_HOME:-$HOME/.local/share}/Korvanta (HOME from the environment, else the
    // account's home). Nothing is created.
    static std::filesystem::path supportFolder(const Environment& environment);

    // XDG_RUNTIME_DIR when it is set, absolute, and a folder owned by this user.
    static std::optional<std::filesystem::path> runtimeFolder(const Environment& environment);

    // The private scratch folder: <runtime folder>/korvanta, else ${TMPDIR:-/tmp}/korvanta-<uid>.
    // Created mode 0700 when missing. When the /tmp name is taken by something that is not a
    // folder of this user, a fresh private folder ${TMPDIR:-/tmp}/korvanta-<uid>-XXXXXX is made
    // instead. Throws StoreError::io when no folder can be had.
    static std::filesystem::path scratchFolder(const Environment& environment);

    // Creates a folder (and missing parents) whose last component is mode 0700, or checks an
    // existing one: it must be a real folder (not a link) owned by this user; wider permission
    // bits are taken away. Throws StoreError::io.
    static void ensurePrivateFolder(const std::filesystem::path& folder);
};

} // namespace korvanta
