#include "app/Project/IconCommands.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/Base/LinkNotice.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/Trash.hpp"
#include "core/Base/StoreResult.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

namespace {

// One batch call's per-icon results, or the error that stopped the whole batch.
template <typename T>
struct Batch {
    std::vector<StoreResult<T>> results;
    std::optional<std::string> error;
};

template <typename T, typename Call>
Batch<T> batch(Call call) {
    try {
        return {call(), std::nullopt};
    } catch (const std::exception& error) {
        return {{}, std::string(error.what())};
    } catch (...) {
        return {{}, std::string("Unknown error")};
    }
}

std::vector<IconPair> pairsOf(const std::vector<IconSnapshot>& icons) {
    std::vector<IconPair> pairs;
    for (const auto& icon : icons) {
        pairs.push_back({icon.setID, icon.icon.slug});
    }
    return pairs;
}

std::set<std::string> idsOf(const std::vector<IconSnapshot>& icons) {
    std::set<std::string> ids;
    for (const auto& icon : icons) {
        ids.insert(icon.id);
    }
    return ids;
}

} // namespace

std::vector<IconSnapshot> IconCommands::shownList() {
    if (model_.route().kind == Route::Kind::icon) {
        return {};
    }
    return model_.shownIcons();
}

// Batch commands ------------------------------------------------------------------------------

// Runs one batch call on the store off the GUI thread. Back on it, a batch that failed as a whole
// fails every icon and puts the checks back; otherwise `apply` gets each icon that succeeded with
// its result. The failures then become one notice.
template <typename T, typename Call, typename Apply>
void IconCommands::runBatch(std::vector<IconSnapshot> icons, const Checks& checks, std::string verb, Call call,
                            Apply apply) {
    Route route = model_.route();
    std::vector<IconPair> pairs = pairsOf(icons);
    AgentIO::run(
        &model_,
        [store = model_.sharedStore(), pairs = std::move(pairs), call] {
            return batch<T>([&] { return call(*store, pairs); });
        },
        [this, icons = std::move(icons), route, checks, verb = std::move(verb), apply](Batch<T> answer) {
            Failures failures;
            if (answer.error) {
                putBack(checks, route);
                for (const auto& icon : icons) {
                    failures.emplace_back(icon, *answer.error);
                }
                report(verb, failures);
                return;
            }
            std::vector<std::pair<IconSnapshot, T>> done;
            for (std::size_t i = 0; i < icons.size() && i < answer.results.size(); ++i) {
                if (answer.results[i].ok()) {
                    done.emplace_back(icons[i], answer.results[i].value());
                } else {
                    failures.emplace_back(icons[i], answer.results[i].message());
                }
            }
            apply(done);
            report(verb, failures);
        });
}

void IconCommands::setArchived(const std::vector<IconSnapshot>& icons, bool archived, const Checks& checks) {
    std::vector<IconSnapshot> chosen;
    for (const auto& icon : icons) {
        if (icon.icon.archived != archived) {
            chosen.push_back(icon);
        }
    }
    if (chosen.empty()) {
        return;
    }
    auto neighbour = model_.neighbor(idsOf(chosen));
    runBatch<IconSnapshot>(
        std::move(chosen), checks, archived ? "archive" : "restore",
        [archived](ProjectStore& store, const std::vector<IconPair>& pairs) {
            return store.setArchived(pairs, archived);
        },
        [this, neighbour](const std::vector<std::pair<IconSnapshot, IconSnapshot>>& done) {
            applyChanged(done, neighbour);
        });
}

void IconCommands::setFavorite(const std::vector<IconSnapshot>& icons, bool favorite, const Checks& checks) {
    std::vector<IconSnapshot> chosen;
    for (const auto& icon : icons) {
        if (icon.icon.favorite != favorite) {
            chosen.push_back(icon);
        }
    }
    if (chosen.empty()) {
        return;
    }
    std::optional<std::string> neighbour = !favorite && model_.route().kind == Route::Kind::favorites
                                               ? model_.neighbor(idsOf(chosen))
                                               : model_.selection();
    runBatch<IconSnapshot>(
        std::move(chosen), checks, favorite ? "add to Favorites" : "remove from Favorites",
        [favorite](ProjectStore& store, const std::vector<IconPair>& pairs) {
            return store.setFavorite(pairs, favorite);
        },
        [this, neighbour](const std::vector<std::pair<IconSnapshot, IconSnapshot>>& done) {
            applyChanged(done, neighbour);
        });
}

void IconCommands::applyChanged(const std::vector<std::pair<IconSnapshot, IconSnapshot>>& done,
                                const std::optional<std::string>& neighbour) {
    std::vector<IconSnapshot> fresh;
    std::set<std::string> succeeded;
    for (const auto& [icon, changed] : done) {
        fresh.push_back(changed);
        succeeded.insert(icon.id);
    }
    replaceLocal(fresh);
    neighbourRule(neighbour, succeeded);
}

void IconCommands::duplicate(const std::vector<IconSnapshot>& icons, const Checks& checks) {
    if (icons.empty()) {
        return;
    }
    Route route = model_.route();
    Date now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    runBatch<IconSnapshot>(
        icons, checks, "duplicate",
        [now](ProjectStore& store, const std::vector<IconPair>& pairs) { return store.duplicateIcons(pairs, now); },
        [this, route](const std::vector<std::pair<IconSnapshot, IconSnapshot>>& done) {
            std::vector<IconSnapshot> copies;
            for (const auto& [icon, copy] : done) {
                copies.push_back(copy);
            }
            insertLocal(copies);
            if (model_.route() == route && !copies.empty()) {
                const IconSnapshot& last = copies.back();
                auto shown = shownList();
                bool onPage = std::any_of(shown.begin(), shown.end(), [&](const IconSnapshot& s) { return s.id == last.id; });
                if (onPage && model_.selection() != last.id) {
                    model_.setSelection(last.id);
                    model_.warmSoon(last.id);
                }
            }
        });
}

void IconCommands::remove(const std::vector<IconSnapshot>& icons) {
    std::set<std::string> archivedIDs = idsOf(model_.archived());
    std::vector<IconSnapshot> chosen;
    for (const auto& icon : icons) {
        if (archivedIDs.contains(icon.id)) {
            chosen.push_back(icon);
        }
    }
    if (chosen.empty()) {
        return;
    }
    Checks checks = model_.checked();
    if (checks) {
        model_.setChecked(std::nullopt);
    }
    auto neighbour = model_.neighbor(idsOf(chosen));
    runBatch<std::monostate>(
        std::move(chosen), checks, "delete",
        [](ProjectStore& store, const std::vector<IconPair>& pairs) { return store.deleteIcons(pairs); },
        [this, neighbour](const std::vector<std::pair<IconSnapshot, std::monostate>>& done) {
            std::set<std::string> deleted;
            for (const auto& entry : done) {
                deleted.insert(entry.first.id);
            }
            if (deleted.empty()) {
                return;
            }
            if (auto* hub = model_.hub()) {
                hub->prune(false, [&deleted](const agent::ConversationScope& scope) {
                    return scope.kind() == agent::ConversationScope::Kind::icon && scope.slug() &&
                           deleted.contains(scope.setID() + "/" + *scope.slug());
                });
            }
            removeLocal(deleted);
            neighbourRule(neighbour, deleted);
            model_.validateRoute();
        });
}

void IconCommands::restore(const IconSnapshot& icon) {
    if (auto set = model_.set(icon.setID); set && set->archived) {
        return;
    }
    setArchived({icon}, false, std::nullopt);
}

void IconCommands::removeBuild(const BuildEntry& entry) {
    BuildIndex* index = model_.buildFollower().builds();
    if (entry.running || index == nullptr) {
        return;
    }
    std::string set = index->set();
    std::string slug = index->slug();
    std::string direction = entry.direction;
    Environment environment = model_.environment ? model_.environment() : currentEnvironment();
    AgentIO::run(
        &model_,
        [store = model_.sharedStore(), set, slug, direction, environment]() -> std::optional<std::string> {
            try {
                store->removeBuild(set, slug, direction, [&environment](const std::filesystem::path& item) {
                    Trash::move(item, environment);
                });
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [this, direction, key = set + "/" + slug](std::optional<std::string> error) {
            if (error) {
                std::string what = direction == "main" ? "the build" : "the " + direction + " build";
                model_.show("Couldn't remove " + what + ": " + *error);
            }
            if (BuildIndex* open = model_.buildFollower().builds(); open && open->key() == key) {
                open->reload();
            }
        });
}

void IconCommands::reveal(const IconSnapshot& icon) {
    LinkNotice::shared().reveal(icon.stamp ? icon.imageURL : icon.folder, QStringLiteral("main"), revealOptions);
}

void IconCommands::copyPath(const IconSnapshot& icon) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return;
    }
    // Only the plain text: no address form of the path goes with it.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(icon.imageURL.string()));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void IconCommands::reveal(const QString& id) {
    if (auto icon = byID(id)) {
        reveal(*icon);
    }
}

void IconCommands::copyPath(const QString& id) {
    if (auto icon = byID(id)) {
        copyPath(*icon);
    }
}

std::optional<IconSnapshot> IconCommands::byID(const QString& id) const {
    std::string key = id.toStdString();
    auto slash = key.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    return model_.icon(key.substr(0, slash), key.substr(slash + 1));
}

QStringList IconCommands::pendingDeleteIDs() const {
    QStringList ids;
    for (const auto& icon : pendingDelete_) {
        ids.append(QString::fromStdString(icon.id));
    }
    return ids;
}

void IconCommands::setPendingDeleteIDs(const QStringList& ids) {
    std::vector<IconSnapshot> icons;
    for (const auto& id : ids) {
        if (auto icon = byID(id)) {
            icons.push_back(*icon);
        }
    }
    setPendingDelete(std::move(icons));
}

void IconCommands::setPendingDelete(std::vector<IconSnapshot> icons) {
    if (icons == pendingDelete_) {
        return;
    }
    pendingDelete_ = std::move(icons);
    emit pendingDeleteChanged();
}

// Reporting and putting back ------------------------------------------------------------------

void IconCommands::report(const std::string& verb, const Failures& failures) {
    if (failures.empty()) {
        return;
    }
    std::string subject =
        failures.size() == 1 ? failures.front().first.icon.title : std::to_string(failures.size()) + " icons";
    model_.show("Couldn't " + verb + " " + subject + ": " + failures.front().second);
}

void IconCommands::putBack(const Checks& checks, const Route& route) {
    if (!checks || model_.checked() || model_.route() != route) {
        return;
    }
    std::set<std::string> again;
    for (const auto& icon : shownList()) {
        if (checks->contains(icon.id)) {
            again.insert(icon.id);
        }
    }
    model_.setChecked(again);
}

void IconCommands::neighbourRule(const std::optional<std::string>& neighbour, const std::set<std::string>& succeeded) {
    const auto& selection = model_.selection();
    if (!selection || !succeeded.contains(*selection) || neighbour == selection) {
        return;
    }
    model_.setSelection(neighbour);
    model_.warmSoon(neighbour);
}

// Local edits ---------------------------------------------------------------------------------

void IconCommands::removeLocal(const std::set<std::string>& ids) {
    model_.editIcons([&ids](std::map<std::string, std::vector<IconSnapshot>>& icons) {
        std::set<std::string> touched;
        for (const auto& id : ids) {
            auto slash = id.find('/');
            if (slash == std::string::npos) {
                continue;
            }
            std::string set = id.substr(0, slash);
            if (icons.contains(set)) {
                touched.insert(set);
            }
        }
        for (const auto& set : touched) {
            std::erase_if(icons[set], [&ids](const IconSnapshot& icon) { return ids.contains(icon.id); });
        }
        return touched;
    });
}

void IconCommands::insertLocal(const std::vector<IconSnapshot>& added) {
    model_.editIcons([&added](std::map<std::string, std::vector<IconSnapshot>>& icons) {
        std::set<std::string> touched;
        for (const auto& icon : added) {
            auto found = icons.find(icon.setID);
            if (found == icons.end()) {
                continue;
            }
            auto& list = found->second;
            if (std::none_of(list.begin(), list.end(), [&](const IconSnapshot& s) { return s.id == icon.id; })) {
                list.push_back(icon);
                touched.insert(icon.setID);
            }
        }
        return touched;
    });
}

void IconCommands::replaceLocal(const std::vector<IconSnapshot>& fresh) {
    std::map<std::string, std::map<std::string, IconSnapshot>> groups;
    for (const auto& icon : fresh) {
        groups[icon.setID].insert_or_assign(icon.id, icon);
    }
    model_.editIcons([&groups](std::map<std::string, std::vector<IconSnapshot>>& icons) {
        std::set<std::string> touched;
        for (const auto& [set, byID] : groups) {
            auto found = icons.find(set);
            if (found == icons.end()) {
                continue;
            }
            for (auto& icon : found->second) {
                auto replacement = byID.find(icon.id);
                if (replacement != byID.end() && !(replacement->second == icon)) {
                    icon = replacement->second;
                    touched.insert(set);
                }
            }
        }
        return touched;
    });
}

// The checking mode ---------------------------------------------------------------------------

void IconCommands::toggleChecked(const std::string& key) {
    auto checked = model_.checked();
    if (!checked) {
        return;
    }
    if (!checked->erase(key)) {
        checked->insert(key);
    }
    model_.setChecked(checked);
}

void IconCommands::checkAll() {
    std::set<std::string> all = idsOf(shownList());
    if (model_.checked() && *model_.checked() == all) {
        return;
    }
    model_.setChecked(all);
}

std::vector<IconSnapshot> IconCommands::checkedIcons() {
    const auto& checked = model_.checked();
    if (!checked || checked->empty()) {
        return {};
    }
    std::vector<IconSnapshot> icons;
    for (const auto& icon : shownList()) {
        if (checked->contains(icon.id)) {
            icons.push_back(icon);
        }
    }
    return icons;
}

bool IconCommands::checkedAddsFavorites() {
    auto icons = checkedIcons();
    return std::any_of(icons.begin(), icons.end(), [](const IconSnapshot& icon) { return !icon.icon.favorite; });
}

void IconCommands::favoriteChecked() {
    auto icons = checkedIcons();
    bool add = std::any_of(icons.begin(), icons.end(), [](const IconSnapshot& icon) { return !icon.icon.favorite; });
    Checks checks = model_.checked();
    if (checks) {
        model_.setChecked(std::nullopt);
    }
    setFavorite(icons, add, checks);
}

std::size_t IconCommands::restorableCheckedCount() const {
    const auto& checked = model_.checked();
    if (!checked || checked->empty()) {
        return 0;
    }
    std::size_t count = 0;
    for (const auto& key : *checked) {
        bool ofArchivedSet = std::any_of(model_.archivedSets().begin(), model_.archivedSets().end(),
                                         [&key](const IconSet& set) { return key.starts_with(set.id + "/"); });
        if (!ofArchivedSet) {
            ++count;
        }
    }
    return count;
}

void IconCommands::restoreChecked() {
    std::set<std::string> archivedSets;
    for (const auto& set : model_.archivedSets()) {
        archivedSets.insert(set.id);
    }
    std::vector<IconSnapshot> icons;
    for (const auto& icon : checkedIcons()) {
        if (!archivedSets.contains(icon.setID)) {
            icons.push_back(icon);
        }
    }
    Checks checks = model_.checked();
    if (checks) {
        model_.setChecked(std::nullopt);
    }
    setArchived(icons, false, checks);
}

} // namespace korvanta::app
