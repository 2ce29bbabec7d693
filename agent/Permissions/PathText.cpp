/*
 * Handles slash-separated paths purely as text, without asking the file system, so links are not
 * followed and a path need not exist.
 */
#include "agent/Permissions/PathText.hpp"

namespace korvanta::agent {

bool PathText::within(std::string_view path, std::string_view folder) {
    if (folder == "/") {
        return true;
    }
    // The character after the prefix must be a slash, so "/a/bc" is not within "/a/b". A folder
    // written with a trailing slash fails this for its children, which is why "/" is answered
    // above.
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> PathText::components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            out.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::string PathText::tidied(std::string_view absolute) {
    std::string out;
    out.reserve(absolute.size());
    std::size_t start = 0;
    while (start < absolute.size()) {
        std::size_t slash = absolute.find('/', start);
        std::size_t end = slash == std::string_view::npos ? absolute.size() : slash;
        std::string_view name = absolute.substr(start, end - start);
        if (name == "..") {
            // With "/a/b" built so far, the cut at 2 leaves "/a". When nothing is left to take
            // back, the result stays empty, so "/../x" becomes "/x".
            const std::size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (!name.empty() && name != ".") {
            out += '/';
            out += name;
        }
        start = end + 1;
    }
    return out.empty() ? std::string("/") : out;
}

bool PathText::namesProcessFiles(std::string_view path) {
    auto parts = components(path);
    // A lone "/dev" passes an empty second name and does not match, while "/proc" matches by
    // itself.
    return !parts.empty() && namesProcessFiles(parts[0], parts.size() >= 2 ? parts[1] : std::string_view());
}

bool PathText::namesProcessFiles(std::string_view first, std::string_view second) {
    return first == "proc" ||
           (first == "dev" && (second == "fd" || second == "stdin" || second == "stdout" || second == "stderr"));
}

} // namespace korvanta::agent
