/*
 * Turns an icon's name into the paths of its build. Everything starts from folder: the root kind
 * uses <root>/<name> directly, the store kind goes on to the direction's folder below it. The
 * package name is separate state, "build" until named replaces it with a name cleaned for use as a
 * file name.
 */
#include "core/Build/BuildLayout.hpp"

#include <unicode/uchar.h>

#include "core/Store/BuildDirection.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

std::string replaced(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return text;
}

// Spaces and tabs only (no line breaks).
bool isBlank(char32_t scalar) {
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

// Works on scalars, not bytes, so that a space of several bytes, such as U+00A0, is cut whole.
std::string trimmedBlanks(std::string_view text) {
    std::u32string scalars = TextRules::scalars(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isBlank(scalars[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(scalars[end - 1])) {
        --end;
    }
    return TextRules::utf8(std::u32string_view(scalars).substr(begin, end - begin));
}

} // namespace

BuildLayout BuildLayout::rootLayout(const fs::path& folder) { return {Kind::root, folder, "build", "main"}; }

BuildLayout BuildLayout::store(const ProjectStore& store, std::string_view direction) {
    return {Kind::store, store.stateRoot() / "sets", "build", std::string(direction)};
}

BuildLayout BuildLayout::named(std::string_view name) const {
    BuildLayout copy = *this;
    copy.package = packageName(name, direction);
    return copy;
}

fs::path BuildLayout::folder(std::string_view name) const { return folder(name, direction); }

fs::path BuildLayout::folder(std::string_view name, std::string_view direction) const {
    fs::path base = root / name;
    // The root kind ignores the direction.
    if (kind == Kind::root) {
        return base;
    }
    return base / BuildDirection::folderName / direction;
}

std::vector<std::string> BuildLayout::directions(std::string_view name) const {
    if (kind == Kind::root) {
        return {};
    }
    return BuildDirection::names(root / name / BuildDirection::folderName);
}

fs::path BuildLayout::file(std::string_view name, std::string_view fileName) const {
    return folder(name) / fileName;
}

fs::path BuildLayout::pick(std::string_view name) const {
    if (kind == Kind::store) {
        return root / (std::string(name) + "/" + ProjectStore::imageName);
    }
    return folder(name) / "src/render.png";
}

fs::path BuildLayout::packageURL(std::string_view name) const {
    return folder(name) / "out" / (package + ".icon");
}

// Makes one path component of a title: slashes and colons become dashes, then outer white space,
// leading dots and the blanks behind them go. "..  a/b:c" becomes "..  a-b-c", loses two dots, and
// ends as "a-b-c"; "..." leaves nothing and gives "build".
std::string BuildLayout::packageName(std::string_view name) {
    std::string text = replaced(replaced(std::string(name), '/', '-'), ':', '-');
    text = TextRules::trimmed(text);
    std::size_t dots = 0;
    while (dots < text.size() && text[dots] == '.') {
        ++dots;
    }
    text = trimmedBlanks(std::string_view(text).substr(dots));
    return text.empty() ? std::string("build") : text;
}

std::string BuildLayout::packageName(std::string_view name, std::string_view direction) {
    std::string base = packageName(name);
    if (direction == BuildDirection::main) {
        return base;
    }
    // Cleaned again because the direction is added as given: "Mail" in direction "blue" gives
    // "Mail, blue".
    return packageName(base + ", " + std::string(direction));
}

} // namespace korvanta
