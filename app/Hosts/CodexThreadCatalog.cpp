#include "app/Hosts/CodexThreadCatalog.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "agent/Codex/CodexThreadQuery.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/CodexQueryRun.hpp"

namespace korvanta::app {

CodexThreadCatalog::CodexThreadCatalog(std::filesystem::path cwd, Options options, QObject* parent)
    : QObject(parent), cwd_(std::move(cwd)), options_(options) {}

void CodexThreadCatalog::summaries(const std::vector<std::string>& ids, bool refresh,
                                   std::function<void(Answer)> done) {
    if (ids.empty() || options_.disabled) {
        done(Answer{});
        return;
    }
    bool needed = refresh || due_;
    for (const std::string& id : ids) {
        if (!threads_.contains(id) && !asked_.contains(id)) {
            needed = true;
        }
    }
    if (!needed) {
        done(answer(ids));
        return;
    }
    waiting_.push_back([this, ids, done = std::move(done)] { done(answer(ids)); });
    if (!listing_) {
        list();
    }
}

CodexThreadCatalog::Answer CodexThreadCatalog::answer(const std::vector<std::string>& ids) {
    bool reportsGone = listed_ && complete_ && !unseenTurn_;
    Answer result;
    for (const std::string& id : ids) {
        if (auto found = threads_.find(id); found != threads_.end()) {
            result.found.insert_or_assign(id, found->second);
            continue;
        }
        asked_.insert(id);
        if (reportsGone) {
            result.gone.insert(id);
        }
    }
    return result;
}

void CodexThreadCatalog::touch(const std::string& id) {
    if (auto found = threads_.find(id); found != threads_.end()) {
        found->second.modified = std::chrono::system_clock::now();
        return;
    }
    due_ = true;
    unseenTurn_ = true;
}

void CodexThreadCatalog::list() {
    listing_ = true;
    ++listings_;
    // The work holds its own copy of the locator: it may outlive both the catalogue and the locator
    // it was given.
    CLILocator locator = options_.locator != nullptr ? *options_.locator : CLILocator::shared();
    CodexQueryRun::background(
        this,
        [locator, cwd = cwd_, timeout = options_.timeout,
         version = CodexQueryRun::version()]() -> std::optional<std::pair<std::vector<agent::SessionSummary>, bool>> {
            auto install = CodexQueryRun::codexInstall(locator);
            if (!install) {
                return std::nullopt;
            }
            auto query = CodexQueryRun::run(agent::CodexThreadQuery(agent::CodexThreadQuery::List{cwd.string()}, version),
                                            *install, cwd, timeout);
            if (!query || !query->finished() || query->failed()) {
                return std::nullopt;
            }
            return std::make_pair(query->summaries(), query->complete());
        },
        [this](std::optional<std::pair<std::vector<agent::SessionSummary>, bool>> result) { applyListing(std::move(result)); });
}

void CodexThreadCatalog::applyListing(std::optional<std::pair<std::vector<agent::SessionSummary>, bool>> result) {
    if (result) {
        std::map<std::string, agent::SessionSummary> threads;
        for (auto& summary : result->first) {
            threads.try_emplace(summary.id, summary);
        }
        threads_ = std::move(threads);
        complete_ = result->second;
        listed_ = true;
        unseenTurn_ = false;
    }
    listing_ = false;
    due_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& waiter : waiting) {
        waiter();
    }
}

} // namespace korvanta::app
