#include "core/Skill/SkillText.hpp"

#include <cstring>
#include <sys/stat.h>

#include "core/Base/CoreResources.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool isSafe(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '/':
    case '.':
    case '_':
    case '-':
    case '+':
    case '@':
    case '%':
    case ':':
    case ',':
    case '=':
        return true;
    default:
        return false;
    }
}

std::optional<fs::path> coreLookup(std::string_view name, std::optional<std::string_view> extension) {
    return CoreResources::url(name, extension);
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

// A file of the bundle as UTF-8 text.
std::string readText(const fs::path& file) {
    int error = 0;
    std::optional<std::string> bytes = FileBytes::read(file, &error);
    if (bytes && TextRules::validUTF8(*bytes) != *bytes) {
        bytes.reset();
        error = EILSEQ;
    }
    if (!bytes) {
        throw StoreError::io("Cannot read " + file.string() + ": " + ErrorText::of(error != 0 ? error : EIO));
    }
    return *bytes;
}

std::string readResource(std::string_view name) {
    auto file = SkillText::lookup(name, "md");
    if (!file) {
        throw StoreError::notFound(std::string(name) + ".md not found: " + std::string(SkillText::resourceBundleName) +
                                   " is missing");
    }
    return readText(*file);
}

} // namespace

SkillText::Lookup SkillText::lookup = &coreLookup;

const std::vector<std::string>& SkillText::styleNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (DesignStyle style : DesignStyle::allCases()) {
            list.emplace_back(style.slug());
        }
        list.emplace_back("adaptive");
        list.emplace_back("none");
        return list;
    }();
    return names;
}

std::string SkillText::compose(std::string_view base, const std::vector<std::optional<std::string>>& sections) {
    std::vector<std::string> kept;
    for (const auto& section : sections) {
        if (!section) {
            continue;
        }
        std::string trimmed = TextRules::trimmed(*section);
        if (!trimmed.empty()) {
            kept.push_back(std::move(trimmed));
        }
    }
    if (kept.empty()) {
        return std::string(base);
    }
    std::string text = TextRules::trimmedEnd(base);
    for (const std::string& section : kept) {
        text += "\n\n";
        text += section;
    }
    text += '\n';
    return text;
}

std::string SkillText::render(std::string_view text, std::string_view cliPath, std::string_view stylesPath,
                              const std::optional<std::string>& buildPath) {
    std::string out(text);
    replaceAll(out, placeholder, shellQuoted(cliPath));
    replaceAll(out, stylesPlaceholder, stylesPath);
    if (out.find(buildPlaceholder) != std::string::npos) {
        std::string path;
        if (buildPath) {
            path = *buildPath;
        } else {
            try {
                path = buildFile().string();
            } catch (const StoreError&) {
                path = "build.md";
            }
        }
        replaceAll(out, buildPlaceholder, path);
    }
    return out;
}

std::string SkillText::shellQuoted(std::string_view text) {
    bool safe = !text.empty();
    for (char c : text) {
        safe = safe && isSafe(c);
    }
    if (safe) {
        return std::string(text);
    }
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string SkillText::source() { return readResource("Instructions"); }

std::string SkillText::designSource() { return readResource("Design"); }

std::string SkillText::adaptiveSource() { return readResource("Adaptive"); }

std::string SkillText::buildSource() { return readResource("Build"); }

fs::path SkillText::buildFile() {
    auto file = lookup("Build", "md");
    if (!file) {
        throw StoreError::notFound("Build.md not found: " + std::string(resourceBundleName) + " is missing");
    }
    return *file;
}

fs::path SkillText::stylesDirectory() {
    auto folder = lookup("Styles", std::nullopt);
    if (!folder) {
        throw StoreError::notFound("Styles not found: " + std::string(resourceBundleName) + " is missing");
    }
    return *folder;
}

SkillSource::Texts SkillText::bundledTexts() {
    const fs::path folder = stylesDirectory();
    SkillSource::Texts texts;
    for (DesignStyle style : DesignStyle::allCases()) {
        const fs::path file = folder / style.fileName();
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            throw StoreError::notFound("Styles/" + style.fileName() + " not found in " + std::string(resourceBundleName));
        }
        texts.styles.emplace(style, readText(file));
    }
    texts.instructions = source();
    texts.design = designSource();
    texts.adaptive = adaptiveSource();
    return texts;
}

std::string SkillText::rendered(std::string_view cliPath, const std::optional<fs::path>& skillsDir,
                                const DesignSkill& skill) {
    const std::string stylesPath = (skillsDir ? installedStylesURL(*skillsDir) : stylesDirectory()).string();
    const std::string buildPath = (skillsDir ? installedBuildURL(*skillsDir) : buildFile()).string();
    const SkillSource::Texts texts = bundledTexts();
    SkillSource::Loaded loaded = SkillSource::load(skill, texts, cliPath, stylesPath, buildPath);
    if (loaded.fallback) {
        throw StoreError::notFound(*loaded.fallback);
    }
    return std::move(loaded.prompt.text);
}

std::optional<std::string> SkillText::styleName(const DesignSkill& skill) {
    switch (skill.kind()) {
    case DesignSkill::Kind::adaptive:
        return std::string("adaptive");
    case DesignSkill::Kind::none:
        return std::string("none");
    case DesignSkill::Kind::style:
        return std::string(skill.styleValue()->slug());
    case DesignSkill::Kind::file:
        break;
    }
    return std::nullopt;
}

std::optional<DesignSkill> SkillText::skill(std::string_view styleName) {
    if (styleName == "adaptive") {
        return DesignSkill::adaptive();
    }
    if (styleName == "none") {
        return DesignSkill::none();
    }
    if (auto style = DesignStyle::fromSlug(styleName)) {
        return DesignSkill::style(*style);
    }
    return std::nullopt;
}

std::string SkillText::cliCommand(const fs::path& executable, const std::optional<std::string>& searchPath,
                                  const fs::path& standaloneLink) {
    const auto resolved = CurrentProcess::realPath(executable);
    if (!resolved) {
        return executable.string();
    }
    if (auto found = CurrentProcess::lookup(commandName, searchPath); found && *found == *resolved) {
        return std::string(commandName);
    }
    if (auto link = CurrentProcess::realPath(standaloneLink); link && *link == *resolved) {
        return standaloneLink.string();
    }
    return executable.string();
}

fs::path SkillText::installedURL(const fs::path& skillsDir) { return skillsDir / skillName / "SKILL.md"; }

fs::path SkillText::installedStylesURL(const fs::path& skillsDir) { return skillsDir / skillName / "styles"; }

fs::path SkillText::installedBuildURL(const fs::path& skillsDir) { return skillsDir / skillName / "build.md"; }

fs::path SkillText::recordURL(const fs::path& skillsDir) { return skillsDir / skillName / ".install.json"; }


} // namespace korvanta
