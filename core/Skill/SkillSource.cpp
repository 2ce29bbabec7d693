#include "core/Skill/SkillSource.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/ErrorText.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/NumericOrder.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool isRegularAt(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool existsAt(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The length of the line break starting at i, or 0.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    }
    if (c == '\n' || c == '\v' || c == '\f') {
        return 1;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
        return 2;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        return 3;
    }
    return 0;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t length = lineBreakAt(text, i)) {
            lines.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

PromptText prompt(const DesignSkill& skill, const SkillSource::Texts& texts, const std::optional<std::string>& extra,
                  std::string_view cliPath, std::string_view stylesPath, const std::optional<std::string>& buildPath) {
    std::vector<std::optional<std::string>> sections;
    if (skill.kind() != DesignSkill::Kind::none) {
        sections.emplace_back(texts.design);
        sections.push_back(extra);
    }
    std::string text = SkillText::compose(texts.instructions, sections);
    return PromptText{skill, SkillText::render(text, cliPath, stylesPath, buildPath)};
}

} // namespace

fs::path SkillSource::defaultFolder(const Environment& environment) {
    return UserFolders::supportFolder(environment) / "Skills";
}

std::optional<std::string> SkillSource::stored(const DesignSkill& skill) {
    switch (skill.kind()) {
    case DesignSkill::Kind::adaptive:
        return std::nullopt;
    case DesignSkill::Kind::none:
        return std::string(storedNone);
    case DesignSkill::Kind::style:
        return std::string(storedStylePrefix) + std::string(skill.styleValue()->slug());
    case DesignSkill::Kind::file:
        break;
    }
    return skill.fileURL().string();
}

DesignSkill SkillSource::skill(const std::optional<std::string>& stored) {
    if (!stored) {
        return DesignSkill::adaptive();
    }
    const std::string& text = *stored;
    if (text == storedNone) {
        return DesignSkill::none();
    }
    if (text == storedAdaptive) {
        return DesignSkill::adaptive();
    }
    if (text.starts_with(storedStylePrefix)) {
        if (auto style = DesignStyle::fromSlug(std::string_view(text).substr(storedStylePrefix.size()))) {
            return DesignSkill::style(*style);
        }
        return DesignSkill::adaptive();
    }
    if (text.starts_with('/') && isRegularAt(text)) {
        return DesignSkill::file(text);
    }
    return DesignSkill::adaptive();
}

void SkillSource::createFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return;
    }
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        const std::string reason = error ? ErrorText::of(error) : ErrorText::of(ENOTDIR);
        throw StoreError::io("Cannot create " + folder.string() + ": " + reason);
    }
}

std::vector<DesignSkill> SkillSource::skills(const fs::path& folder) {
    std::vector<DesignSkill> result = DesignSkill::builtIn();
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error) {
        return result;
    }
    std::vector<std::string> names;
    fs::directory_iterator it(resolved, error);
    if (error) {
        return result;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        names.push_back(it->path().filename().string());
    }
    std::vector<DesignSkill> files;
    for (const std::string& name : names) {
        if (name.starts_with('.')) {
            continue;
        }
        if (asciiLower(fs::path(name).extension().string()) != ".md") {
            continue;
        }
        const fs::path path = folder / name;
        if (!isRegularAt(path)) {
            continue;
        }
        files.push_back(DesignSkill::file(path));
    }
    std::stable_sort(files.begin(), files.end(), [](const DesignSkill& a, const DesignSkill& b) {
        const std::string nameA = a.name();
        const std::string nameB = b.name();
        const int order = NumericOrder::compare(TextRules::lowercased(nameA), TextRules::lowercased(nameB));
        if (order != 0) {
            return order < 0;
        }
        return nameA < nameB;
    });
    result.insert(result.end(), files.begin(), files.end());
    return result;
}

std::string SkillSource::strippingFrontmatter(std::string_view text) {
    const std::vector<std::string_view> lines = splitLines(text);
    if (TextRules::trimmed(lines.front()) != "---") {
        return std::string(text);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (TextRules::trimmed(lines[i]) == "---") {
            std::string out;
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                if (j > i + 1) {
                    out += '\n';
                }
                out += lines[j];
            }
            return out;
        }
    }
    return std::string(text);
}

SkillSource::Loaded SkillSource::load(const DesignSkill& skill, const Texts& texts, std::string_view cliPath,
                                      std::string_view stylesPath, const std::optional<std::string>& buildPath) {
    auto adaptiveFallback = [&](std::string why) {
        return Loaded{prompt(DesignSkill::adaptive(), texts, texts.adaptive, cliPath, stylesPath, buildPath),
                      std::move(why)};
    };
    switch (skill.kind()) {
    case DesignSkill::Kind::adaptive:
        return Loaded{prompt(skill, texts, texts.adaptive, cliPath, stylesPath, buildPath), std::nullopt};
    case DesignSkill::Kind::none:
        return Loaded{prompt(skill, texts, std::nullopt, cliPath, stylesPath, buildPath), std::nullopt};
    case DesignSkill::Kind::style: {
        const DesignStyle style = *skill.styleValue();
        auto found = texts.styles.find(style);
        if (found == texts.styles.end()) {
            return adaptiveFallback("The " + std::string(style.name()) + " style is missing");
        }
        return Loaded{prompt(skill, texts, found->second, cliPath, stylesPath, buildPath), std::nullopt};
    }
    case DesignSkill::Kind::file:
        break;
    }
    const std::string path = skill.fileURL().string();
    if (!existsAt(path)) {
        return adaptiveFallback(path + " is missing");
    }
    std::optional<std::string> bytes = FileBytes::readRegular(path);
    int error = EIO;
    if (!bytes) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            error = EISDIR;
        } else if (::access(path.c_str(), R_OK) != 0) {
            error = errno;
        }
    } else if (TextRules::validUTF8(*bytes) != *bytes) {
        bytes.reset();
        error = EILSEQ;
    }
    if (!bytes) {
        return adaptiveFallback("Cannot read " + path + ": " + ErrorText::of(error));
    }
    std::string stripped = strippingFrontmatter(*bytes);
    if (TextRules::trimmed(stripped).empty()) {
        return adaptiveFallback(path + " is empty");
    }
    return Loaded{prompt(skill, texts, std::move(stripped), cliPath, stylesPath, buildPath), std::nullopt};
}

} // namespace korvanta
