/*
 * Looks up an agent program in up to two chained background steps, the install and then, for a
 * Codex that was found, its version. The result reaches done once, from whichever step settles it.
 */
#include "app/Chat/AgentLookup.hpp"

#include <utility>
#include <vector>

#include "app/Hosts/AgentIO.hpp"
#include "core/Skill/CodexVersion.hpp"

namespace korvanta::app {

void AgentLookup::run(QObject* receiver, CLILocator locator, agent::Harness harness, bool force,
                      std::function<void(Result)> done) {
    AgentIO::run(
        receiver, [locator, harness, force] { return locator.resolve(harness, force); },
        [receiver, locator, harness, force, done = std::move(done)](std::optional<CLIInstall> install) {
            if (!install || harness != agent::Harness::codex) {
                done(Result{std::move(install), std::nullopt});
                return;
            }
            // The version is read in a second step, as the chat may drop the answer in between.
            AgentIO::run(
                receiver, [locator, install, force] { return locator.codexVersion(*install, force); },
                [install, done](std::optional<std::vector<int>> version) {
                    // Only a version that was read and is unsupported rejects the install; one
                    // that could not be read lets it through.
                    if (version && !CodexVersion::isSupported(*version)) {
                        done(Result{std::nullopt, CodexVersion::text(*version)});
                        return;
                    }
                    done(Result{*install, std::nullopt});
                });
        });
}

} // namespace korvanta::app
