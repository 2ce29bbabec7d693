// The installation of the design skill into an agent's skills folder, and its record.
#include <system_error>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Skill/StandaloneInstall.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// Replaces the file whole unless it already holds exactly these bytes; true when it wrote.
bool writeIfChanged(std::string_view bytes, const fs::path& file) {
    if (auto existing = FileBytes::readRegular(file); existing && *existing == bytes) {
        return false;
    }
    const fs::path folder = file.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw StoreError::io("Cannot create " + folder.string() + ": " + ErrorText::of(error));
    }
    AtomicFile::write(bytes, file);
    return true;
}

} // namespace

bool SkillText::install(std::string_view cliPath, const fs::path& skillsDir, const DesignSkill& skill,
                        const SkillHarness& harness) {
    const SkillSource::Texts texts = bundledTexts();
    const std::string stylesPath = installedStylesURL(skillsDir).string();
    const std::string buildPath = installedBuildURL(skillsDir).string();
    SkillSource::Loaded loaded = SkillSource::load(skill, texts, cliPath, stylesPath, buildPath);
    if (loaded.fallback) {
        throw StoreError::notFound(*loaded.fallback);
    }
    const std::string skillText = harness.skillText(loaded.prompt.text);
    const std::string buildText = render(buildSource(), cliPath, stylesPath, buildPath);

    bool wrote = false;
    for (DesignStyle style : DesignStyle::allCases()) {
        auto text = texts.styles.find(style);
        if (text != texts.styles.end()) {
            wrote = writeIfChanged(text->second, installedStylesURL(skillsDir) / style.fileName()) || wrote;
        }
    }
    wrote = writeIfChanged(buildText, installedBuildURL(skillsDir)) || wrote;
    wrote = writeIfChanged(skillText, installedURL(skillsDir)) || wrote;

    SkillRecord fresh{std::string(KorvantaVersion::currentText), SkillRecord::styleName(skill), std::string(cliPath),
                      StateCoding::now()};
    const auto existing = record(skillsDir);
    if (!existing || existing->version != fresh.version || existing->style != fresh.style ||
        existing->command != fresh.command) {
        writeRecord(fresh, skillsDir);
    }
    return wrote;
}

bool SkillText::refreshIfOlder(const fs::path& executable, const std::optional<std::string>& searchPath,
                               const fs::path& skillsDir, const SkillHarness& harness) {
    const auto existing = record(skillsDir);
    if (!existing) {
        return false;
    }
    const auto version = KorvantaVersion::parse(existing->version);
    if (!version || !(*version < KorvantaVersion::current())) {
        return false;
    }
    const auto skill = existing->skill();
    if (!skill) {
        return false;
    }
    std::error_code error;
    if (!fs::exists(installedURL(skillsDir), error)) {
        return false;
    }
    const fs::path link = StandaloneInstall::link(StandaloneInstall::defaultPrefix());
    if (cliCommand(executable, searchPath, link) != commandName) {
        return false;
    }
    install(commandName, skillsDir, *skill, harness);
    return true;
}

std::optional<SkillRecord> SkillText::record(const fs::path& skillsDir) {
    auto bytes = FileBytes::readRegular(recordURL(skillsDir));
    if (!bytes) {
        return std::nullopt;
    }
    return SkillRecord::decode(*bytes);
}

void SkillText::writeRecord(const SkillRecord& record, const fs::path& skillsDir) {
    AtomicFile::write(record.encoded(), recordURL(skillsDir));
}

DesignSkill SkillText::defaultPick(const fs::path& skillsDir) {
    if (auto existing = record(skillsDir)) {
        if (auto skill = existing->skill()) {
            return *skill;
        }
    }
    return DesignSkill::adaptive();
}

} // namespace korvanta
