#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TestSupport.hpp"
#include "app/Hosts/CLILocator.hpp"

namespace korvanta::test {

// A stand-in `codex` (and `claude`) found by a locator through a scripted login shell. Each run
// of `codex app-server` appends its working folder to `runs` and then plays `script<N>` (N counts
// the runs from 1) with the scripted app server, `script` when there is no numbered one, or runs
// `run<N>.sh` through /bin/sh when that exists. `codex --version` prints a supported version.
class CodexQueryStandIn {
public:
    CodexQueryStandIn() {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(home);
        executable("shell", "#!/bin/sh\nfor last; do :; done\nPATH=\"" + bin.string() + ":$PATH\"\nCLAUDE_CONFIG_DIR=\"" +
                                config.string() + "\"\nexport PATH CLAUDE_CONFIG_DIR\nexec /bin/sh -c \"$last\"\n");
        std::string folder = dir.path().string();
        executable("bin/codex",
                   "#!/bin/sh\n"
                   "if [ \"$1\" = \"--version\" ]; then echo 'codex-cli 0.200.0'; exit 0; fi\n"
                   "pwd >> '" + folder + "/runs'\n"
                   "n=$(wc -l < '" + folder + "/runs')\nn=$((n + 0))\n"
                   "if [ -f '" + folder + "/run'$n.sh ]; then exec /bin/sh '" + folder + "/run'$n.sh; fi\n"
                   "if [ -f '" + folder + "/script'$n ]; then exec '" + helperPath("codex_script_server").string() +
                       "' '" + folder + "/script'$n; fi\n"
                   "exec '" + helperPath("codex_script_server").string() + "' '" + folder + "/script'\n");
        executable("bin/claude", "#!/bin/sh\n");
        locator = std::make_unique<app::CLILocator>(app::CLILocator::Options{
            {{"SHELL", (dir / "shell").string()}, {"HOME", home.string()}}, home, 10});
    }

    void executable(const std::string& name, const std::string& text) {
        writeFile(dir / name, text);
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
    }
    // The script every run plays (number 0) or the script of run N.
    void script(const std::string& text, int run = 0) {
        writeFile(dir / (run == 0 ? std::string("script") : "script" + std::to_string(run)), text);
    }
    // A shell program run N runs in place of the scripted server.
    void shellRun(int run, const std::string& text) { writeFile(dir / ("run" + std::to_string(run) + ".sh"), text); }
    // The working folders of the app-server runs so far.
    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        std::ifstream in(dir / "runs");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static std::string handshake() {
        return "> {\"id\":0,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"korvanta\"}}}\n"
               "< {\"id\":0,\"result\":{\"userAgent\":\"stand-in\"}}\n"
               "> {\"method\":\"initialized\"}\n";
    }
    // The answer to a chat's read of the thread's history: the thread is unknown.
    static std::string unknownThread(const std::string& thread) {
        return handshake() + "> {\"id\":1,\"method\":\"thread/read\",\"params\":{\"threadId\":\"" + thread +
               "\"}}\n< {\"id\":1,\"error\":{\"code\":-32600,\"message\":\"no thread\"}}\n";
    }
    // A complete one-page thread listing for the folder: each thread an id and its update time.
    static std::string threadList(const std::string& cwd, const std::vector<std::pair<std::string, long>>& threads) {
        std::string data;
        for (const auto& [id, updated] : threads) {
            data += std::string(data.empty() ? "" : ",") + "{\"id\":\"" + id + "\",\"updatedAt\":" + std::to_string(updated) +
                    ",\"preview\":\"About " + id + "\"}";
        }
        return handshake() + "> {\"id\":1,\"method\":\"thread/list\",\"params\":{\"limit\":100,\"cwd\":\"" + cwd +
               "\"}}\n< {\"id\":1,\"result\":{\"data\":[" + data + "]}}\n";
    }

    TempDir dir;
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path home = dir / "home";
    std::filesystem::path config = dir / "claude-config";
    std::unique_ptr<app::CLILocator> locator;
};

} // namespace korvanta::test
