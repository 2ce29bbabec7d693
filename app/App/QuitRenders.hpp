#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/Store/RenderJob.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

// The renders a quit touches. A render whose job marker names one of this application's agent
// processes as its host was started by our chats: quitting cancels it. Every other live render of
// the same projects (started from a terminal, or by an agent this application did not start) is
// a process of its own that goes on after quit.
class QuitRenders {
public:
    // A project this application has open or works in, with the process ids of its agent hosts.
    struct Project {
        std::shared_ptr<ProjectStore> store;
        std::set<std::int32_t> hosts;
    };

    struct Tally {
        // The live renders our agents started; the quit warning counts them and quitting cancels them.
        std::vector<RenderJob> ours;
        // The live renders that go on after quit.
        std::int64_t others = 0;
    };

    QuitRenders() = delete;

    // Reads the job markers of every project (a folder listed twice counts once); a project
    // whose markers cannot be read adds nothing.
    static Tally count(const std::vector<Project>& projects);
    // Asks each render to stop (SIGTERM, which the tool answers by cleaning up and leaving),
    // provided its process is still the one its marker names. The number asked.
    static int cancel(const std::vector<RenderJob>& renders);
};

} // namespace korvanta::app
