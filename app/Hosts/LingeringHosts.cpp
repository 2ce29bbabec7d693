#include "app/Hosts/LingeringHosts.hpp"

#include "app/Hosts/AgentIO.hpp"
#include "app/Base/Perf.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

LingeringHosts::LingeringHosts(QObject* parent) : LingeringHosts(Timing(), parent) {}

LingeringHosts::LingeringHosts(Timing timing, QObject* parent) : QObject(parent), timing_(timing) {}

LingeringHosts::~LingeringHosts() = default;

LingeringHosts& LingeringHosts::shared() {
    // Kept for the life of the application; never deleted.
    static LingeringHosts* instance = new LingeringHosts();
    return *instance;
}

void LingeringHosts::add(std::shared_ptr<AgentHost> host, std::shared_ptr<ProjectStore> store) {
    if (!host) {
        return;
    }
    entries_.push_back(Entry{std::move(host), std::move(store)});
    if (poll_ == nullptr) {
        startLoop();
    }
}

std::vector<LingeringHosts::Waiting> LingeringHosts::waiting() const {
    std::vector<Waiting> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        result.push_back(Waiting{entry.host->processIdentifier(), entry.store});
    }
    return result;
}

int LingeringHosts::working() const {
    int count = 0;
    for (const auto& entry : entries_) {
        if (entry.host->turnOpen() || entry.host->hasBackgroundTasks()) {
            ++count;
        }
    }
    return count;
}

void LingeringHosts::endAll() {
    auto entries = std::move(entries_);
    entries_.clear();
    ++loop_;
    if (poll_ != nullptr) {
        poll_->stop();
        poll_->deleteLater();
        poll_ = nullptr;
    }
    for (const auto& entry : entries) {
        entry.host->terminate();
    }
}

std::set<std::int32_t> LingeringHosts::busyPIDs(const std::vector<Waiting>& waiting) {
    std::set<std::int32_t> busy;
    for (const auto& [pid, store] : waiting) {
        if (!store || busy.contains(pid)) {
            continue;
        }
        for (const auto& job : store->readJobs()) {
            if (job.alive && job.marker.hostPID == pid) {
                busy.insert(pid);
                break;
            }
        }
    }
    return busy;
}

void LingeringHosts::startLoop() {
    std::uint64_t loop = ++loop_;
    poll_ = new QTimer(this);
    poll_->setSingleShot(true);
    poll_->setTimerType(Qt::PreciseTimer);
    poll_->setInterval(timing_.poll);
    connect(poll_, &QTimer::timeout, this, [this, loop] { pass(loop); });
    poll_->start();
}

void LingeringHosts::pass(std::uint64_t loop) {
    if (loop != loop_) {
        return;
    }
    Perf::tick(Perf::Tick::lingering);
    std::vector<Waiting> examined = waiting();
    std::set<std::int32_t> pids;
    for (const auto& item : examined) {
        pids.insert(item.pid);
    }
    AgentIO::run(
        this, [examined = std::move(examined)] { return busyPIDs(examined); },
        [this, loop, pids = std::move(pids)](std::set<std::int32_t> busy) {
            settle(pids, busy);
            if (loop != loop_) {
                return;
            }
            if (entries_.empty()) {
                poll_->deleteLater();
                poll_ = nullptr;
                return;
            }
            poll_->start();
        });
}

void LingeringHosts::settle(const std::set<std::int32_t>& examined, const std::set<std::int32_t>& busy) {
    std::vector<Entry> kept;
    std::vector<std::shared_ptr<AgentHost>> finished;
    for (auto& entry : entries_) {
        const AgentHost& host = *entry.host;
        if (!host.isRunning()) {
            continue;
        }
        std::int32_t pid = host.processIdentifier();
        if (!examined.contains(pid) || host.turnOpen() || host.hasBackgroundTasks() || busy.contains(pid)) {
            kept.push_back(std::move(entry));
            continue;
        }
        finished.push_back(std::move(entry.host));
    }
    entries_ = std::move(kept);
    for (const auto& host : finished) {
        host->terminate();
    }
}

} // namespace korvanta::app
