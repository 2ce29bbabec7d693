#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/Hosts/AgentHost.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

// Agent hosts that a chat let go of while they still had work: renders they started, background
// tasks, or a turn left running. Each is kept with the store of its project and looked at every
// few seconds; a host whose work is over is terminated, a host whose process ended by itself is
// forgotten. The sweep runs only while hosts are kept. GUI thread only.
class LingeringHosts : public QObject {
    Q_OBJECT

public:
    struct Timing {
        // The pause before each sweep.
        std::chrono::milliseconds poll{5000};
    };

    // A kept host's process id and the store of the project it works in.
    struct Waiting {
        std::int32_t pid = 0;
        std::shared_ptr<ProjectStore> store;
    };

    explicit LingeringHosts(QObject* parent = nullptr);
    explicit LingeringHosts(Timing timing, QObject* parent = nullptr);
    ~LingeringHosts() override;

    // The one registry of the application, made on first use and kept for its life.
    static LingeringHosts& shared();

    // Keeps the host (already detached from its chat); starts the sweep when none runs.
    void add(std::shared_ptr<AgentHost> host, std::shared_ptr<ProjectStore> store);
    // Every kept host's process id with its store, in the order they were added.
    std::vector<Waiting> waiting() const;
    // The kept hosts with an open turn or background tasks.
    int working() const;
    // Terminates every kept host once and stops the sweep (application quit).
    void endAll();

    // Whether a sweep is due (hosts are kept).
    bool polling() const { return poll_ != nullptr; }
    std::size_t count() const { return entries_.size(); }

    // The process ids of `waiting` that a live render job of their store names as its host.
    static std::set<std::int32_t> busyPIDs(const std::vector<Waiting>& waiting);

private:
    struct Entry {
        std::shared_ptr<AgentHost> host;
        std::shared_ptr<ProjectStore> store;
    };

    void startLoop();
    void pass(std::uint64_t loop);
    void settle(const std::set<std::int32_t>& examined, const std::set<std::int32_t>& busy);

    Timing timing_;
    std::vector<Entry> entries_;
    // The pending pause of the running sweep loop; nothing while idle.
    QTimer* poll_ = nullptr;
    // Names the running loop; a pass of a cancelled loop does not go on.
    std::uint64_t loop_ = 0;
};

} // namespace korvanta::app
