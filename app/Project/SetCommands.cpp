/*
 * Runs the set commands as pairs of a store call and a callback that updates the model. The helper
 * answer turns the store's exceptions into text, so a failure reaches the callback as data and
 * ends in a notice. On success a ProjectRead carries just the set concerned into the model, and
 * the route, the selection and the hub's chats are brought into line around that step.
 */
#include "app/Project/SetCommands.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include "app/Chat/ConversationHub.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

namespace {

// The store call's answer or its error's message.
template <typename T>
struct Answer {
    // Empty exactly when the call threw, so callers test this and not the error text.
    std::optional<T> value;
    std::string error;
};

// The call must return something, as an optional cannot hold void; a store call without a result
// therefore returns true.
template <typename Call>
auto answer(Call call) -> Answer<decltype(call())> {
    try {
        return {call(), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    } catch (...) {
        return {std::nullopt, "Unknown error"};
    }
}

// Compares the set id alone, so it matches the set's own chat and those of its icons. The id is
// copied, so the function may outlive the caller's string.
std::function<bool(const agent::ConversationScope&)> scopesOf(const std::string& id) {
    return [id](const agent::ConversationScope& scope) { return scope.setID() == id; };
}

} // namespace

void SetCommands::createSet() {
    AgentIO::run(
        &model_,
        [store = model_.sharedStore()] { return answer([&] { return store->createSet(ProjectStore::defaultSetTitle, true); }); },
        [this](Answer<IconSet> result) {
            if (!result.value) {
                model_.show("Couldn't make a set: " + result.error);
                return;
            }
            // The new set enters the model with an empty icon list before its route is shown, so
            // the page finds the set there.
            ProjectRead read;
            read.sets.emplace(result.value->id, *result.value);
            read.icons.emplace(result.value->id, std::vector<IconSnapshot>{});
            model_.apply(read);
            model_.show(Route::ofSet(result.value->id));
        });
}

void SetCommands::renameSet(const QString& id, const QString& title) {
    renameSet(id.toStdString(), title.toStdString());
}

void SetCommands::renameSet(const std::string& id, const std::string& title) {
    // The store trims a title by the same rule.
    std::string clean = TextRules::trimmed(title);
    if (clean.empty()) {
        return;
    }
    // An unchanged title writes nothing. An id the model does not know still goes to the store,
    // whose answer decides.
    if (auto set = model_.set(id); set && set->title == clean) {
        return;
    }
    AgentIO::run(
        &model_, [store = model_.sharedStore(), id, clean] { return answer([&] { return store->renameSet(id, clean); }); },
        [this](Answer<IconSet> result) {
            if (!result.value) {
                model_.show("Couldn't rename the set: " + result.error);
                return;
            }
            ProjectRead read;
            read.sets.emplace(result.value->id, *result.value);
            model_.apply(read);
        });
}

void SetCommands::archiveSet(const QString& id) { archiveSet(id.toStdString()); }
void SetCommands::restoreSet(const QString& id) { restoreSet(id.toStdString()); }

void SetCommands::writeSetArchived(const std::string& id, bool archived) {
    auto set = model_.set(id);
    if (!set || set->archived == archived) {
        return;
    }
    // Copied now because the failure notice is made later, when the model's set may have changed.
    std::string title = set->title;
    AgentIO::run(
        &model_,
        [store = model_.sharedStore(), id, archived] { return answer([&] { return store->setSetArchived(id, archived); }); },
        [this, id, archived, title](Answer<IconSet> result) {
            if (!result.value) {
                model_.show("Couldn't " + std::string(archived ? "archive" : "restore") + " " + title + ": " +
                            result.error);
                return;
            }
            ProjectRead read;
            read.sets.emplace(result.value->id, *result.value);
            if (archived) {
                // A window showing the set or one of its icons moves away first, while the model
                // still has the set as it was before archiving. Other routes stay.
                const Route& route = model_.route();
                if ((route.kind == Route::Kind::set || route.kind == Route::Kind::icon) && route.set == id) {
                    model_.show(model_.nextRoute(id));
                }
                model_.apply(read);
                if (auto* hub = model_.hub()) {
                    hub->prune(true, scopesOf(id));
                }
                return;
            }
            model_.apply(read);
            // Restoring can take icons out of the archive grid. The check comes after apply, so it
            // sees the new archive, and a selection no longer in it is cleared.
            if (model_.route().kind == Route::Kind::archived && model_.selection()) {
                const auto& archivedIcons = model_.archived();
                bool stillShown = std::any_of(archivedIcons.begin(), archivedIcons.end(),
                                              [&](const IconSnapshot& icon) { return icon.id == *model_.selection(); });
                if (!stillShown) {
                    model_.setSelection(std::nullopt);
                    model_.warmSoon(std::nullopt);
                }
            }
        });
}

void SetCommands::deleteArchivedSet(const std::string& id, long iconFolders) {
    auto set = model_.set(id);
    if (!set) {
        return;
    }
    std::string title = set->title;
    AgentIO::run(
        &model_,
        [store = model_.sharedStore(), id, iconFolders] {
            return answer([&] {
                store->deleteArchivedSet(id, iconFolders);
                return true;
            });
        },
        [this, id, title](Answer<bool> result) {
            if (!result.value) {
                model_.show("Couldn't delete " + title + ": " + result.error);
                return;
            }
            // Reached only after the store deleted the set, so a refused delete leaves its chats
            // alone.
            if (auto* hub = model_.hub()) {
                hub->prune(false, scopesOf(id));
            }
            ProjectRead read;
            read.removed.insert(id);
            model_.apply(read);
        });
}

} // namespace korvanta::app
