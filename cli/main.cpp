#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "cli/Base/Interruption.hpp"
#include "cli/CommandTable.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Layers/PlanePool.hpp"

int main(int argc, char** argv) {
    // TLS libraries write the secrets of every connection to the file this names (libcurl opens
    // it once, when it starts): a request carrying a key the application handed over would be
    // readable by whoever set it. Taken away before any other thread or library can read it.
    ::unsetenv("SSLKEYLOGFILE");
    korvanta::cli::Interruption::install();
    // A signal ends the tool without its exit handlers: a scratch folder of its own goes first
    // (the last clean-up to run). Registered for the whole process: `finish` keeps the clean-ups
    // locked while the process exits, so nothing may unregister then.
    static const auto* scratch =
        new korvanta::cli::Interruption::Guard(korvanta::cli::Interruption::onSignal([] {
            korvanta::UserFolders::removeOwnScratch();
        }));
    (void)scratch;
    // Builds and sheets make and drop many pictures of one size: their memory is kept for reuse.
    korvanta::PlanePool::keepFreedMemory();
    std::vector<std::string> words(argv + 1, argv + argc);
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (error) {
        here = "/";
    }
    const int status = korvanta::cli::CommandTable::standard().run(
        words, std::cout, std::cerr, std::cin, korvanta::currentEnvironment(), here);
    std::cout.flush();
    return korvanta::cli::Interruption::finish(status);
}
