#include "core/Store/BuildDirection.hpp"

#include <algorithm>

#include <fcntl.h>

#include "core/Base/OpenFolder.hpp"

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
    OpenFolder folder(::open(buildsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return {};
    }
    return names(folder);
}

std::vector<std::string> BuildDirection::names(const OpenFolder& buildsFolder) {
    std::vector<std::string> found;
    for (auto& name : buildsFolder.names()) {
        if (isValid(name) && buildsFolder.hasFolder(name)) {
            found.push_back(std::move(name));
        }
    }
    return ordered(std::move(found));
}

} // namespace korvanta
