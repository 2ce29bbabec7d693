#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The environment both agents run in: the user's login environment with the tool folder on PATH
// and PWD set to the chat's folder.
class LoginEnvironment {
public:
    static Environment make(const Environment& login, const std::filesystem::path& cwd,
                            const std::optional<std::string>& toolsDirectory);
    // The search path with the folder last, unless it already holds it.
    static std::string appending(std::string_view folder, const std::optional<std::string>& searchPath);
};

} // namespace korvanta::agent
