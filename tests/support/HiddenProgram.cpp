#include "HiddenProgram.hpp"

#include <system_error>

namespace korvanta::test {

namespace fs = std::filesystem;

std::string HiddenProgram::searchPath(const std::string& program, const std::string& path, const fs::path& folder) {
    std::string out;
    int made = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find(':', start);
        std::string entry = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::error_code error;
        if (!entry.empty() && fs::exists(fs::symlink_status(fs::path(entry) / program, error))) {
            const fs::path links = folder / std::to_string(made++);
            fs::create_directories(links);
            for (const auto& item : fs::directory_iterator(entry, fs::directory_options::skip_permission_denied, error)) {
                if (item.path().filename() != program) {
                    fs::create_symlink(item.path(), links / item.path().filename(), error);
                }
            }
            entry = links.string();
        }
        out += (start == 0 ? "" : ":") + entry;
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

} // namespace korvanta::test
