#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "TestSupport.hpp"

namespace korvanta::test {

// A stand-in `codex` program in its own folder: each launch checks that it was asked for
// "app-server" and then plays the next conversation script (script-1, script-2, ...) with the
// scripted app server. A line that does not match its script ends the stand-in with status 3.
class CodexStandIn {
public:
    explicit CodexStandIn(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        const std::string dir = folder_.string();
        writeFile(executable(), "#!/bin/sh\n"
                                "[ \"$#\" -eq 1 ] && [ \"$1\" = app-server ] || exit 9\n"
                                "n=$(cat '" + dir + "/count' 2>/dev/null || echo 0)\n"
                                "n=$((n + 1))\n"
                                "echo \"$n\" > '" + dir + "/count'\n"
                                "exec '" + helperPath("codex_script_server").string() + "' '" + dir +
                                    "/script-'\"$n\"\n");
        ::chmod(executable().c_str(), 0755);
    }

    std::filesystem::path executable() const { return folder_ / "codex"; }

    // The script of the given launch (from 1).
    void script(int run, const std::vector<std::string>& steps) const {
        std::string text;
        for (const auto& step : steps) {
            text += step + "\n";
        }
        writeFile(folder_ / ("script-" + std::to_string(run)), text);
    }

    // How many times the stand-in was launched.
    int launches() const {
        auto file = folder_ / "count";
        return std::filesystem::exists(file) ? std::stoi(readFile(file)) : 0;
    }

    // The handshake up to the reply that opens a new thread with the id.
    static std::vector<std::string> newThread(const std::string& thread) {
        return {
            R"(> {"id":0,"method":"initialize"})",
            R"(< {"id":0,"result":{"userAgent":"codex-test/0.1"}})",
            R"(> {"method":"initialized"})",
            R"(> {"id":1,"method":"config/read"})",
            R"(< {"id":1,"result":{"config":{}}})",
            R"(> {"id":2,"method":"thread/start"})",
            R"(< {"id":2,"result":{"thread":{"id":")" + thread + R"("},"model":"gpt-x"}})",
        };
    }

    // The lines of a turn that starts, says a word and completes.
    static std::vector<std::string> turn(int id, const std::string& thread, const std::string& turnID,
                                         const std::string& expectedStart) {
        return {
            "> " + expectedStart,
            R"(< {"method":"turn/started","params":{"threadId":")" + thread + R"(","turn":{"id":")" + turnID +
                R"(","status":"inProgress"}}})",
            R"(< {"id":)" + std::to_string(id) + R"(,"result":{"turn":{"id":")" + turnID + R"(","status":"inProgress"}}})",
            R"(< {"method":"item/completed","params":{"threadId":")" + thread + R"(","turnId":")" + turnID +
                R"(","item":{"type":"agentMessage","id":"m-)" + turnID + R"(","text":"Done"}}})",
            R"(< {"method":"turn/completed","params":{"threadId":")" + thread + R"(","turn":{"id":")" + turnID +
                R"(","status":"completed","durationMs":1200}}})",
        };
    }

    // An "error" notification of the turn, as Codex sends it when a request fails: `willRetry`
    // while it tries again by itself.
    static std::string error(const std::string& thread, const std::string& turnID, const std::string& message,
                             bool willRetry, const std::string& details = "") {
        return R"(< {"method":"error","params":{"error":{"message":")" + message +
               R"(","codexErrorInfo":null,"additionalDetails":)" + (details.empty() ? "null" : "\"" + details + "\"") +
               R"(},"willRetry":)" + (willRetry ? "true" : "false") + R"(,"threadId":")" + thread +
               R"(","turnId":")" + turnID + R"("}})";
    }

    // What Codex 0.177 sends offline once a turn has started, until it is interrupted: four
    // counted reconnections, the fall-back warning, then (with `waiting`) the notice that it
    // only waits for the network. It never ends the turn by itself.
    static std::vector<std::string> offline(const std::string& thread, const std::string& turnID, bool waiting) {
        const std::string lost =
            "stream disconnected before completion: failed to lookup address information: Name does not resolve";
        std::vector<std::string> lines;
        for (int n = 2; n <= 5; ++n) {
            lines.push_back(error(thread, turnID, "Reconnecting... " + std::to_string(n) + "/5", true, lost));
        }
        lines.push_back(R"(< {"method":"warning","params":{"threadId":")" + thread +
                        R"(","message":"Falling back from WebSockets to HTTPS transport. )" + lost + R"("}})");
        if (waiting) {
            lines.push_back(error(thread, turnID, "Reconnecting... waiting for network", true,
                                  "Connection failed: error sending request"));
        }
        return lines;
    }

    // The server waits here until the file exists.
    static std::string waitFor(const std::filesystem::path& file) { return "? " + file.string(); }

private:
    std::filesystem::path folder_;
};

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace korvanta::test
