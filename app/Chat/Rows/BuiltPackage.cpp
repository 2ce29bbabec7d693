#include "app/Chat/Rows/BuiltPackage.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/TurnBuilds.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta::app {

namespace {

using Icon = std::pair<std::string, std::string>;

std::vector<Icon> iconsToInspect(const ProjectStore& store, const agent::ConversationScope& scope,
                                 const std::optional<std::set<std::string>>& touched) {
    std::vector<Icon> icons;
    const bool iconScope = scope.kind() == agent::ConversationScope::Kind::icon && scope.slug().has_value();
    if (touched) {
        // std::set keeps its keys in ascending order.
        for (const std::string& key : *touched) {
            std::string_view rest = key;
            while (rest.starts_with('/')) {
                rest.remove_prefix(1);
            }
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) {
                continue;
            }
            icons.emplace_back(std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)));
        }
        if (iconScope) {
            Icon own{scope.setID(), *scope.slug()};
            if (std::find(icons.begin(), icons.end(), own) == icons.end()) {
                icons.push_back(std::move(own));
            }
        }
        return icons;
    }
    if (iconScope) {
        icons.emplace_back(scope.setID(), *scope.slug());
        return icons;
    }
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(store.setDir(scope.setID()), error), end;
         !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (!name.starts_with('.')) {
            names.push_back(std::move(name));
        }
    }
    if (error) {
        return {};
    }
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
        icons.emplace_back(scope.setID(), std::move(name));
    }
    return icons;
}

} // namespace

std::vector<BuiltPackage> BuiltPackage::made(const ProjectStore& store, const agent::ConversationScope& scope,
                                             const std::set<std::int32_t>& hosts,
                                             const std::optional<std::set<std::string>>& touched, Date since) {
    std::vector<std::pair<Date, BuiltPackage>> produced;
    for (const auto& [set, slug] : iconsToInspect(store, scope, touched)) {
        // Only well-formed ids become paths into the project's state folder.
        if (!SetID::isValid(set) || !Slug::isValid(slug)) {
            continue;
        }
        for (const BuildEntry& entry : agent::TurnBuilds::made(store.readBuilds(set, slug), hosts, since)) {
            if (entry.package && entry.record) {
                produced.emplace_back(entry.record->built, BuiltPackage{*entry.package, set, slug, entry.direction});
            }
        }
    }
    std::stable_sort(produced.begin(), produced.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BuiltPackage> packages;
    packages.reserve(produced.size());
    for (auto& [date, package] : produced) {
        packages.push_back(std::move(package));
    }
    return packages;
}

} // namespace korvanta::app
