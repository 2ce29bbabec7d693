#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "agent/Conversation/Harness.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "app/Hosts/CLILocator.hpp"

namespace korvanta::app {

// Finds a chat's agent program off the GUI thread: the locator's install of the harness and, for
// Codex, whether its version is one the application works with. The work holds its own copy of
// the locator, so the one it was given may go first.
class AgentLookup {
public:
    AgentLookup() = delete;

    struct Result {
        // The usable install; nothing when the program was found nowhere or is too old.
        std::optional<CLIInstall> install;
        // The version of a Codex found too old ("0.150.2").
        std::optional<std::string> outdated;
    };

    // Resolves `harness` (`force`: probes again, and reads the Codex version again) and hands
    // the result to `done` on the GUI thread while `receiver` exists.
    static void run(QObject* receiver, CLILocator locator, agent::Harness harness, bool force,
                    std::function<void(Result)> done);
};

} // namespace korvanta::app
