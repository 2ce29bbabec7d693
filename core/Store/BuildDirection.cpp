#include "core/Store/BuildDirection.hpp"

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace korvanta {

namespace fs = std::filesystem;

bool BuildDirection::isValid(std::string_view name) {
    if (name.empty() || name.size() > maxLength) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::vector<std::string> BuildDirection::ordered(std::vector<std::string> names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        bool aMain = a == main;
        bool bMain = b == main;
        if (aMain || bMain) {
            return aMain && !bMain;
        }
        return a < b;
    });
    return names;
}

std::vector<std::string> BuildDirection::names(const fs::path& buildsFolder) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(buildsFolder.c_str());
    if (!dir) {
        return found;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!isValid(name)) {
            continue;
        }
        struct stat info {};
        if (::stat((buildsFolder / name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            found.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    return ordered(std::move(found));
}

} // namespace korvanta
