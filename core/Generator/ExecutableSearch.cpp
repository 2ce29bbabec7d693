#include "core/Generator/ExecutableSearch.hpp"

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Generator/Subprocess.hpp"
#include "core/Store/TextRules.hpp"

namespace korvanta {

std::optional<std::string> ExecutableSearch::find(std::string_view name, std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) {
            continue;
        }
        std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat info {};
        if (::access(candidate.c_str(), X_OK) == 0 && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ExecutableSearch::loginShellPATH(const Environment& environment, double timeout) {
    std::string shell = nonEmptyValue(environment, "SHELL").value_or("/bin/sh");
    std::string command = "printf '" + std::string(marker) + "%s" + std::string(marker) + "' \"$PATH\"";
    Subprocess::Output output;
    try {
        output = Subprocess::run(shell, {"-l", "-i", "-c", command}, environment, timeout);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (output.timedOut) {
        return std::nullopt;
    }
    std::string text = TextRules::validUTF8(output.stdout_);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(marker, start);
        if (found == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + marker.size();
    }
    if (pieces.size() > 2 && !pieces[1].empty()) {
        return pieces[1];
    }
    return std::nullopt;
}

} // namespace korvanta
