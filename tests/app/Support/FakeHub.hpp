#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Chat/AgentHome.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::test {

using app::AgentHome;
using app::AgentHost;
using app::AgentSession;
using app::CLILocator;
using app::LoadedSkill;
using app::PromptText;

// An open project that has loaded its project and runs no renders; it reports the icons in
// `touched` as having new builds and remembers each date it was asked about. Its icons are those
// of `icons` ("set/slug" to snapshot) with the thumbnails of `thumbnails` ("set/slug" to image).
class FakeHome : public app::AgentHome {
public:
    void agentBusyChanged(const agent::ConversationScope&, bool) override {}
    std::optional<bool> hasRunningJobs(std::int32_t) const override { return runningJobs; }
    std::set<std::string> iconsWithBuilds(Date since) const override {
        asked.push_back(since);
        return touched;
    }
    std::optional<std::string> preferredModel() const override { return std::nullopt; }
    void setPreferredModel(const std::optional<std::string>&) override {}
    std::optional<std::string> preferredCodexModel() const override { return std::nullopt; }
    void setPreferredCodexModel(const std::optional<std::string>&) override {}
    std::optional<IconSnapshot> icon(const std::string& set, const std::string& slug) const override {
        auto found = icons.find(set + "/" + slug);
        return found != icons.end() ? std::optional<IconSnapshot>(found->second) : std::nullopt;
    }
    std::optional<IconSet> set(const std::string& id) const override {
        auto found = sets.find(id);
        return found != sets.end() ? std::optional<IconSet>(found->second) : std::nullopt;
    }
    QVariant image(const app::IconDrag& drag) const override {
        auto found = thumbnails.find(drag.set + "/" + drag.slug);
        return found != thumbnails.end() ? found->second : QVariant();
    }

    std::map<std::string, IconSnapshot> icons;
    std::map<std::string, IconSet> sets;
    std::map<std::string, QVariant> thumbnails;
    std::set<std::string> touched;
    bool runningJobs = false;
    mutable std::vector<Date> asked;
};

// A hub over a real project store, with the user's choices held in memory.
class FakeHub : public app::SessionHub {
public:
    explicit FakeHub(const std::filesystem::path& root, double lockTimeout = 5.0)
        : store_(root, lockTimeout), root_(root) {}
    ProjectStore& store() override { return store_; }
    std::filesystem::path cwd() const override { return root_; }
    std::filesystem::path projectRoot() const override { return root_; }
    AgentHome* home() override { return homeGone ? nullptr : &home_; }
    agent::PermissionMode permissionMode() const override { return mode; }
    void syncPermissionMode() override {}
    std::optional<std::string> checkedModel(agent::Harness) const override { return model; }
    // The adaptive text, or with a skill choice the active skill's name and a text that names it;
    // `installedSkill` when set (an installed skill's text).
    LoadedSkill loadSkill() override {
        if (installedSkill) {
            return LoadedSkill{PromptText{"Adaptive", *installedSkill}};
        }
        if (skillChoice != nullptr && skillChoice->active() != DesignSkill::adaptive()) {
            const std::string name = skillChoice->active().name();
            return LoadedSkill{PromptText{name, "Design in the " + name + " style."}};
        }
        return LoadedSkill{PromptText{"Adaptive", "Design with care."}};
    }
    std::optional<std::string> toolPath() const override { return std::nullopt; }
    std::optional<std::string> toolsDirectoryOffPath() const override { return std::nullopt; }
    void busyChanged(AgentSession& session) override { busyReports.push_back(session.busy()); }
    void linger(std::shared_ptr<AgentHost> host) override { lingering.push_back(std::move(host)); }
    agent::Harness storedHarness() const override { return harness; }
    void storeHarness(agent::Harness value) override {
        harness = value;
        harnessWrites.push_back(value);
    }
    CLILocator& locator() override { return locatorOverride ? *locatorOverride : SessionHub::locator(); }
    // No Codex threads and no model list unless a test sets its own.
    app::CodexThreadCatalog* codexThreads() override { return threads; }
    app::CodexModelCatalog* codexModels() override { return models; }
    void pickPermissionMode(agent::PermissionMode value) override { mode = value; }
    void pickModel(const std::optional<std::string>& value, agent::Harness) override { model = value; }
    app::SkillChoice* skills() override { return skillChoice; }
    void showRequirements() override { ++requirementsShown; }
    void agentStarting(agent::Harness value) override { agentsStarting.push_back(value); }
    // No question about a folder's own settings unless a test sets its trust.
    app::FolderTrust* folderTrust() override { return trust; }

    FakeHome& fakeHome() { return home_; }

    agent::PermissionMode mode = agent::PermissionMode::default_;
    std::optional<std::string> model;
    bool homeGone = false;
    agent::Harness harness = agent::Harness::claude;
    std::vector<agent::Harness> harnessWrites;
    CLILocator* locatorOverride = nullptr;
    app::CodexThreadCatalog* threads = nullptr;
    app::CodexModelCatalog* models = nullptr;
    app::SkillChoice* skillChoice = nullptr;
    app::FolderTrust* trust = nullptr;
    std::optional<std::string> installedSkill;
    std::vector<bool> busyReports;
    std::vector<std::shared_ptr<AgentHost>> lingering;
    int requirementsShown = 0;
    std::vector<agent::Harness> agentsStarting;

private:
    ProjectStore store_;
    FakeHome home_;
    std::filesystem::path root_;
};

} // namespace korvanta::test
