#pragma once

#include <filesystem>
#include <optional>
#include <string>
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
    // folder of this user, the process makes a private folder of its own,
    // ${TMPDIR:-/tmp}/korvanta-<uid>-XXXXXX, the first time it is asked, gives that one to every
    // later call from any thread (while it is still this user's private folder), and removes it
    // with what it holds when the process ends: at exit, or by `removeOwnScratch`. Throws
    // StoreError::io when no folder can be had.
    static std::filesystem::path scratchFolder(const Environment& environment);

    // Keeps `folder` (as `scratchFolder` gave it) when the process ends, if it is one the process
    // made for itself: for a file put there for someone to read later (a sheet, a screenshot).
    static void keepOwnScratch(const std::filesystem::path& folder);
    // Removes the scratch folders this process made for itself, unless kept; a process that ends
    // without running its exit handlers (_exit after a signal's clean-ups) calls it first. Not
    // from a signal handler.
    static void removeOwnScratch();

    // Creates a folder (and missing parents) whose last component is mode 0700, or checks an
    // existing one: it must be a real folder (not a link) owned by this user; wider permission
    // bits are taken away. Throws StoreError::io.
    static void ensurePrivateFolder(const std::filesystem::path& folder);

private:
    // This process's own folder in `base` in place of the taken `name`.
    static std::filesystem::path ownScratch(const std::filesystem::path& base, const std::string& name);
};

} // namespace korvanta
