#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Base/Environment.hpp"

namespace korvanta::app {

// The one rule for telling which project folder a path names: every way of opening a project
// (launch option, open panel, dropped folder, recent row) goes through it, so a trailing "/",
// the state folder itself, "~" and a symbolic link all name the same project.
struct ProjectPath {
    // A leading "~" or "~/" becomes HOME (from the environment, else the account's home); a
    // relative path is made absolute against the current folder; "." and ".." are removed
    // lexically and there is no trailing "/". Links are not resolved.
    static std::filesystem::path absolute(std::string_view path, const Environment& environment);
    static std::filesystem::path absolute(std::string_view path);
    // The absolute form, without a last component ".korvanta": the project folder the path opens.
    static std::filesystem::path folder(std::string_view path, const Environment& environment);
    static std::filesystem::path folder(std::string_view path);
    // The folder with symbolic links resolved; the folder as given when that fails.
    static std::filesystem::path real(const std::filesystem::path& folder);
    // Whether two project folders (each already through `folder`) are the same: equal paths, or
    // equal once links are resolved.
    static bool same(const std::filesystem::path& a, const std::filesystem::path& b);
    // What stands where a project folder was asked for when it is no folder, as a sentence:
    // "There is no folder at /a.", "/a is a file, not a folder." (a named pipe, a device, a
    // socket), or why it cannot be looked at. None for a folder, or a link to one.
    static std::optional<std::string> notAFolder(const std::filesystem::path& folder);
};

} // namespace korvanta::app
