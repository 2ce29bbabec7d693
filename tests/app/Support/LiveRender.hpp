#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <QProcess>

#include "core/Store/JobMarker.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::test {

// A render as an agent leaves it running: a real process (a sleeping child) and the job marker
// that names it, with `hostPID` as the agent process that started it.
class LiveRender {
public:
    LiveRender(const ProjectStore& store, const std::string& id, std::optional<std::int32_t> hostPID) {
        process_.start("/bin/sleep", {"600"});
        process_.waitForStarted();
        auto pid = static_cast<std::int32_t>(process_.processId());
        auto info = ProcessTree::info(pid);
        Date started = info ? info->started : std::chrono::system_clock::now();
        store.writeJob(
            JobMarker::make(id, pid, "set-001", "app-icon", "Render", JobMarker::Mode::generate, started, hostPID));
    }
    ~LiveRender() { end(); }
    LiveRender(const LiveRender&) = delete;
    LiveRender& operator=(const LiveRender&) = delete;

    // Whether the render's process still runs (a signal it got has been handled).
    bool running() {
        if (process_.state() == QProcess::NotRunning) {
            return false;
        }
        process_.waitForFinished(0);
        return process_.state() != QProcess::NotRunning;
    }
    std::int32_t pid() const { return static_cast<std::int32_t>(process_.processId()); }

    // The render's process ends (its marker stays, as a crashed worker leaves it).
    void end() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

} // namespace korvanta::test
