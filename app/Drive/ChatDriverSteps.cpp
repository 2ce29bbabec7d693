// The chat steps of the chat drive: open a chat, pick its agent, model, mode and skill, send a
// turn and wait for it or for a card, stop it, start or reopen a session, and dump the chat.
#include "app/Drive/ChatDriver.hpp"

#include <filesystem>

#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Composer/ComposerImages.hpp"
#include "app/Composer/ComposerToken.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "app/Drive/DriveArguments.hpp"
#include "app/Drive/DriveReport.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

using nlohmann::json;

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::vector<std::string> texts(const json& step, const char* key) {
    std::vector<std::string> list;
    auto found = step.is_object() ? step.find(key) : step.end();
    if (step.is_object() && found != step.end() && found->is_array()) {
        for (const json& item : *found) {
            if (item.is_string()) {
                list.push_back(item.get<std::string>());
            }
        }
    }
    return list;
}

// A whole number member: an integer, or a double with an integral value inside the 64-bit range;
// 0 otherwise.
std::int64_t wholeNumber(const json& step, const char* key) {
    if (!step.is_object()) {
        return 0;
    }
    auto found = step.find(key);
    if (found == step.end()) {
        return 0;
    }
    if (found->is_number_integer()) {
        return found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX ? 0 : found->get<std::int64_t>();
    }
    if (found->is_number_float()) {
        double value = found->get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9.2e18 && value <= 9.2e18) {
            return static_cast<std::int64_t>(value);
        }
    }
    return 0;
}

} // namespace

AgentSession* ChatDriver::driven() {
    if (!agent_) {
        fail("no chat open");
        return nullptr;
    }
    return agent_;
}

DriveTask ChatDriver::open(const json& step) {
    ProjectModel* model = project();
    if (model == nullptr || model->hub() == nullptr) {
        fail("could not show the chat");
        co_return;
    }
    std::optional<agent::ConversationScope> scope;
    if (auto icon = step.is_object() && step.contains("icon") && step["icon"].is_string()
                        ? std::optional<std::string>(step["icon"].get<std::string>())
                        : std::nullopt) {
        if (*icon == "first") {
            for (const IconSet& set : model->sets()) {
                auto live = model->liveBySet().find(set.id);
                if (live != model->liveBySet().end() && !live->second.empty()) {
                    scope = agent::ConversationScope::icon(live->second.front().setID, live->second.front().icon.slug);
                    break;
                }
            }
        } else if (auto slash = icon->find('/'); slash != std::string::npos) {
            if (auto found = model->icon(icon->substr(0, slash), icon->substr(slash + 1))) {
                scope = agent::ConversationScope::icon(found->setID, found->icon.slug);
            }
        }
        if (!scope) {
            fail("no icon " + *icon);
            co_return;
        }
    } else {
        const std::string wanted = DriveArguments::text(step, "set", "first");
        if (wanted == "first") {
            if (!model->sets().empty()) {
                scope = agent::ConversationScope::set(model->sets().front().id);
            }
        } else if (auto found = model->set(wanted)) {
            scope = agent::ConversationScope::set(found->id);
        }
        if (!scope) {
            fail("no set " + wanted);
            co_return;
        }
    }
    if (!model->showChat(*scope)) {
        fail("could not show the chat");
        co_return;
    }
    ConversationHub* hub = model->hub();
    if (hub == nullptr) {
        fail("could not show the chat");
        co_return;
    }
    hub->activate(*scope);
    AgentSession& chat = hub->conversation(*scope);
    adopt(chat);
    co_await settle(chat, "open");
}

DriveTask ChatDriver::pickHarness(const json& step) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        co_return;
    }
    const std::string wanted = DriveArguments::text(step, "harness", "");
    std::optional<agent::Harness> harness =
        wanted == "claude" || wanted == "codex" ? agent::harnessFromRawValue(wanted) : std::nullopt;
    if (!harness) {
        fail("pickHarness needs claude or codex");
        co_return;
    }
    const agent::Harness before = chat->harness();
    chat->pickHarness(*harness);
    if (*harness != before && chat->harness() == before) {
        say("ignored", {{"why", chat->agentLocked() ? "the agent is locked" : "a turn runs"}});
    }
    co_await settle(*chat, "pickHarness");
}

void ChatDriver::pickModel(const json& step) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        return;
    }
    json options = json::array();
    bool listed = false;
    std::optional<std::string> wanted;
    if (step.is_object() && step.contains("model") && step["model"].is_string()) {
        wanted = step["model"].get<std::string>();
    }
    for (const ModelChoices::ModelOption& option : chat->modelOptions()) {
        options.push_back(option.id);
        listed = listed || (wanted && option.id == *wanted);
    }
    std::optional<std::string> checked = chat->checkedModel();
    say("models", {{"options", options}, {"checked", checked ? json(*checked) : json(nullptr)}});
    if (wanted && !listed) {
        say("note", {{"message", *wanted + " is not in the menu's list; picked anyway"}});
    }
    chat->pickModel(wanted);
    changed(*chat);
}

void ChatDriver::pickPermissionMode(const json& step) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        return;
    }
    const std::string wanted = DriveArguments::text(step, "mode", "");
    std::optional<agent::PermissionMode> mode = agent::permissionModeFromRawValue(wanted);
    if (!mode) {
        fail("pickPermissionMode needs auto, default or manual");
        return;
    }
    chat->pickPermissionMode(*mode);
    changed(*chat);
}

void ChatDriver::pickSkill(const json& step) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        return;
    }
    SessionHub* hub = chat->hub();
    SkillChoice* choice = hub != nullptr ? hub->skills() : nullptr;
    if (hub == nullptr) {
        fail("no chat open");
        return;
    }
    const std::string wanted = lowered(DriveArguments::text(step, "skill", ""));
    std::vector<DesignSkill> skills = choice != nullptr ? choice->skills() : std::vector<DesignSkill>{};
    for (const DesignSkill& skill : skills) {
        if (lowered(skill.name()) == wanted || lowered(skill.id()) == wanted) {
            chat->pickSkill(skill);
            changed(*chat);
            return;
        }
    }
    std::string names;
    for (const DesignSkill& skill : skills) {
        names += (names.empty() ? "" : ", ") + skill.name();
    }
    fail("no skill " + wanted + "; the menu has " + names);
}

DriveTask ChatDriver::send(const json& step) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        co_return;
    }
    QPointer<AgentSession> watched(chat);
    const std::string text = DriveArguments::text(step, "text", "");
    bool ready = false;
    std::function<bool()> sendable = [this, watched] {
        return !watched || (watched->canSend() && (!context_.toolReady || context_.toolReady()));
    };
    co_await waitUntil(sendable, 60, ready);
    if (!watched) {
        fail("no chat open");
        co_return;
    }
    if (!ready) {
        ++timeouts_;
        fail("send: the chat could not send in 60 s (" + watched->caption() + ")");
        co_return;
    }
    std::vector<ComposerDraft::Part> parts{ComposerDraft::Part::text(text)};
    std::vector<std::string> images = texts(step, "images");
    std::int64_t pills = 0;
    if (!images.empty()) {
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        const int room = std::max(0, watched->roomForImages(static_cast<int>(images.size())));
        std::vector<ComposerImages::Source> sources;
        for (int index = 0; index < room && index < static_cast<int>(images.size()); ++index) {
            const std::string& named = images[static_cast<std::size_t>(index)];
            std::filesystem::path file = !named.empty() && named.front() == '/' ? std::filesystem::path(named) : folder / named;
            sources.push_back(ComposerImages::Source::file(QString::fromStdString(file.string())));
        }
        std::function<std::vector<ComposerImages::Loaded>()> loading = [sources] { return ComposerImages::load(sources); };
        std::vector<ComposerImages::Loaded> loaded = co_await DriveTask::offThread(this, loading);
        if (!watched) {
            fail("no chat open");
            co_return;
        }
        watched->imagesLoaded(room);
        if (loaded.size() < images.size()) {
            fail("send: " + std::to_string(images.size() - loaded.size()) + " image(s) were not attached");
        }
        for (ComposerImages::Loaded& image : loaded) {
            std::int64_t number = watched->nextImageNumber();
            auto token = ComposerToken::make(ComposerToken::Kind::image(number, std::move(image.image)),
                                             QVariant::fromValue(image.thumbnail));
            parts.push_back(ComposerDraft::Part::text(" "));
            parts.push_back(ComposerDraft::Part::token(std::move(token)));
            ++pills;
        }
    }
    watched->setDraft(ComposerDraft{std::move(parts)});
    sendMark_ = watched->rows().size();
    beginDrive();
    const bool sent = watched->sendDraft();
    say("sent", {{"ok", sent}, {"images", pills}, {"visible", windowVisible()}});
    if (!sent) {
        watched->setDraft(ComposerDraft());
        fail("send: the composer did not send");
        endDrive();
    }
}

DriveTask ChatDriver::waitTurn(double timeout) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        co_return;
    }
    QPointer<AgentSession> watched(chat);
    const auto started = Clock::now();
    std::optional<Clock::time_point> idleSince;
    bool over = false;
    std::function<bool()> ended = [this, watched, &idleSince] {
        if (!watched) {
            return true;
        }
        const std::vector<AgentRow>& rows = watched->rows();
        for (std::size_t index = sendMark_; index < rows.size(); ++index) {
            if (rows[index].kind.as<TurnFooter>() != nullptr) {
                if (!watched->busy()) {
                    return true;
                }
                break;
            }
        }
        // A prompt still waiting for its skill text has not begun its turn: that is no rest.
        if (!watched->busy() && !watched->asking() && !watched->starting()) {
            if (!idleSince) {
                idleSince = Clock::now();
            }
            return Clock::now() - *idleSince > std::chrono::seconds(2);
        }
        idleSince.reset();
        return false;
    };
    co_await waitUntil(ended, timeout, over);
    if (!watched) {
        endDrive();
        fail("no chat open");
        co_return;
    }
    changed(*watched);
    endDrive();
    if (!over) {
        ++timeouts_;
        fail("waitTurn: no footer in " + std::to_string(static_cast<std::int64_t>(timeout)) + " s");
    }
    say("turn", {{"took", DriveLine::milliseconds(std::chrono::duration<double>(Clock::now() - started).count())},
                 {"busy", watched->busy()},
                 {"asking", watched->asking()}});
}

DriveTask ChatDriver::waitCard(double timeout) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        co_return;
    }
    QPointer<AgentSession> watched(chat);
    bool asked = false;
    std::function<bool()> asking = [watched] { return !watched || watched->asking(); };
    co_await waitUntil(asking, timeout, asked);
    if (!watched) {
        fail("no chat open");
        co_return;
    }
    if (!asked) {
        ++timeouts_;
        fail("waitCard: no card in " + std::to_string(static_cast<std::int64_t>(timeout)) + " s");
    }
}

DriveTask ChatDriver::stopAfter(double seconds) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        co_return;
    }
    QPointer<AgentSession> watched(chat);
    bool running = false;
    std::function<bool()> busy = [watched] { return !watched || watched->busy(); };
    co_await waitUntil(busy, 30, running);
    if (!watched || !running) {
        fail(watched ? "stopAfter: no turn ran" : "no chat open");
        co_return;
    }
    co_await pause(seconds);
    if (!watched) {
        fail("no chat open");
        co_return;
    }
    if (watched->busy()) {
        if (const auto& host = watched->host()) {
            host->interrupt();
        }
        say("stop");
    } else {
        say("note", {{"message", "the turn ended before Stop"}});
    }
}

void ChatDriver::newSession() {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        return;
    }
    if (!chat->canStartNewSession()) {
        say("note", {{"message", "New Session is off in the menu"}});
    }
    chat->newSession();
    changed(*chat);
}

DriveTask ChatDriver::openSession(const json& step) {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        co_return;
    }
    QPointer<AgentSession> watched(chat);
    const std::int64_t index = wholeNumber(step, "index");
    // A negative index lies outside the list: no wait for it.
    bool listed = false;
    if (index >= 0) {
        std::function<bool()> shown = [watched, index] {
            return !watched || static_cast<std::int64_t>(watched->sessions().size()) > index;
        };
        co_await waitUntil(shown, 15, listed);
    }
    if (!watched) {
        fail("no chat open");
        co_return;
    }
    if (!listed) {
        fail("openSession: the menu lists " + std::to_string(watched->sessions().size()) + " session(s)");
        co_return;
    }
    say("sessions", {{"entries", DriveReport::sessionList(*watched)}});
    const agent::SessionSummary entry = watched->sessions()[static_cast<std::size_t>(index)];
    watched->switchSession(entry.id, entry.harness);
    co_await settle(*watched, "openSession");
}

void ChatDriver::dump() {
    AgentSession* chat = driven();
    if (chat == nullptr) {
        return;
    }
    json rows = json::array();
    const std::string folder = root();
    for (const AgentRow& row : chat->rows()) {
        rows.push_back(DriveReport::describe(row, true, folder));
    }
    say("dump", {{"chat", DriveReport::chatState(*chat)}, {"rows", rows}, {"sessions", DriveReport::sessionList(*chat)}});
}

} // namespace korvanta::app
