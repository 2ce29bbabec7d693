#include "core/Skill/SkillState.hpp"

#include <memory>
#include <system_error>

#include <unicode/listformatter.h>
#include <unicode/unistr.h>

#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta {

namespace fs = std::filesystem;

SkillState SkillState::read(const KorvantaVersion& version, const Environment& environment) {
    SkillState state;
    for (const SkillHarness& harness : SkillHarness::defaults(environment)) {
        const auto skillsDir = harness.defaultSkillsDir(environment);
        Agent agent{std::string(harness.displayName()), Agent::Status::missing};
        std::error_code error;
        if (skillsDir && fs::exists(SkillText::installedURL(*skillsDir), error)) {
            if (auto record = SkillText::record(*skillsDir)) {
                if (auto recorded = KorvantaVersion::parse(record->version)) {
                    agent.status = *recorded < version ? Agent::Status::outdated : Agent::Status::current;
                }
            }
        }
        state.agents.push_back(std::move(agent));
    }
    return state;
}

bool SkillState::isCurrent() const {
    for (const Agent& agent : agents) {
        if (agent.status != Agent::Status::current) {
            return false;
        }
    }
    return true;
}

std::string SkillState::listed(const std::vector<std::string>& names) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icu::Locale("en"), status));
    if (U_FAILURE(status) || !formatter) {
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) {
                out += i + 1 == names.size() ? " and " : ", ";
            }
            out += names[i];
        }
        return out;
    }
    std::vector<icu::UnicodeString> items;
    for (const std::string& name : names) {
        items.push_back(icu::UnicodeString::fromUTF8(name));
    }
    icu::UnicodeString result;
    formatter->format(items.data(), static_cast<int32_t>(items.size()), result, status);
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string SkillState::detail() const {
    auto namesWith = [this](Agent::Status status) {
        std::vector<std::string> names;
        for (const Agent& agent : agents) {
            if (agent.status == status) {
                names.push_back(agent.name);
            }
        }
        return names;
    };
    if (agents.empty()) {
        return "";
    }
    if (isCurrent()) {
        return "Installed for " + listed(namesWith(Agent::Status::current)) + ".";
    }
    std::string sentence;
    if (auto missing = namesWith(Agent::Status::missing); !missing.empty()) {
        sentence = "Not installed for " + listed(missing) + ".";
    }
    if (auto outdated = namesWith(Agent::Status::outdated); !outdated.empty()) {
        if (!sentence.empty()) {
            sentence += ' ';
        }
        sentence += "Out of date for " + listed(outdated) + ".";
    }
    return sentence;
}

} // namespace korvanta
