#include "app/App/QuitRenders.hpp"

#include <csignal>
#include <map>

#include "app/App/ProjectPath.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

QuitRenders::Tally QuitRenders::count(const std::vector<Project>& projects) {
    // One entry per real folder, so a folder reached by two spellings is read once.
    struct Entry {
        std::shared_ptr<ProjectStore> store;
        std::set<std::int32_t> hosts;
    };
    std::map<std::filesystem::path, Entry> table;
    for (const Project& project : projects) {
        if (!project.store) {
            continue;
        }
        auto [found, made] = table.try_emplace(ProjectPath::real(project.store->root()), Entry{project.store, {}});
        found->second.hosts.insert(project.hosts.begin(), project.hosts.end());
    }
    Tally tally;
    for (const auto& [folder, entry] : table) {
        std::vector<RenderJob> jobs;
        try {
            jobs = entry.store->readJobs();
        } catch (const std::exception&) {
            continue;
        }
        for (RenderJob& job : jobs) {
            if (!job.alive) {
                continue;
            }
            if (job.hostPID() && entry.hosts.contains(*job.hostPID())) {
                tally.ours.push_back(std::move(job));
            } else {
                ++tally.others;
            }
        }
    }
    return tally;
}

int QuitRenders::cancel(const std::vector<RenderJob>& renders) {
    int asked = 0;
    for (const RenderJob& render : renders) {
        // The start time guards against a pid the system has handed to another process since.
        if (render.pid() > 0 && ProcessTree::isAlive(render.pid(), render.started()) &&
            ::kill(render.pid(), SIGTERM) == 0) {
            ++asked;
        }
    }
    return asked;
}

} // namespace korvanta::app
