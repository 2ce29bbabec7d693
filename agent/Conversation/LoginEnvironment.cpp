/*
 * Starts from a copy of the login environment, so the caller's map stays as it was. PATH changes
 * only when a tools folder is given, while PWD is set on each call.
 */
#include "agent/Conversation/LoginEnvironment.hpp"

namespace korvanta::agent {

namespace {

// Drops one slash at most and leaves "/" alone: "/a/" gives "/a", "/a//" gives "/a/".
std::string withoutTrailingSlash(std::string_view folder) {
    if (folder.size() >= 2 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return std::string(folder);
}

} // namespace

Environment LoginEnvironment::make(const Environment& login, const std::filesystem::path& cwd,
                                   const std::optional<std::string>& toolsDirectory) {
    Environment out = login;
    if (toolsDirectory) {
        std::optional<std::string> path;
        if (auto found = login.find("PATH"); found != login.end()) {
            path = found->second;
        }
        out["PATH"] = appending(*toolsDirectory, path);
    }
    out["PWD"] = cwd.string();
    return out;
}

std::string LoginEnvironment::appending(std::string_view folder, const std::optional<std::string>& searchPath) {
    std::string normal = withoutTrailingSlash(folder);
    if (!searchPath || searchPath->empty()) {
        return normal;
    }
    std::string_view rest = *searchPath;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view piece = rest.substr(0, colon);
        // Whole entries are compared: for "/a:/b/" and folder "/b", the second piece matches and
        // the path comes back untouched.
        if (!piece.empty() && withoutTrailingSlash(piece) == normal) {
            return *searchPath;
        }
        // The last piece has no colon after it; without this break npos + 1 would wrap to 0 and
        // the loop would not end.
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return *searchPath + ":" + normal;
}

} // namespace korvanta::agent
