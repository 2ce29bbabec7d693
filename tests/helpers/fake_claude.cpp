// A stand-in for the `claude` tool: plays a script of stream-json lines and records what it was
// given. The folder named by FAKE_CLAUDE_DIR holds:
//   script-<n> (or script): the commands of run n (runs count from 1), one per line:
//     out <line>    print the line on standard output ({session} becomes the session id)
//     err <text>    print the text on standard error
//     read          wait for the next line on standard input (end of input ends the run, status 0)
//     sleep <ms>    pause
//     wait <name>   pause until a file of that name exists in the folder
//     exit <n>      end with that status
//     transcript    from here on keep the session's transcript as Claude Code does, in
//                   $CLAUDE_CONFIG_DIR/projects/<working folder, each character other than a
//                   letter or digit as "-">/<session>.jsonl: every turn read becomes a "user"
//                   record, every assistant or user line printed its record (an API error
//                   marked "isApiErrorMessage", a sub-agent's "isSidechain"), every result a
//                   "cost-state" record, among the bookkeeping records Claude Code writes
//   After the last command the program reads standard input to its end and exits 0.
// and it writes:
//   runs              the number of runs so far
//   argv-<n>, cwd-<n> one argument per line; the working folder
//   stdin-<n>         every line read from standard input, as it arrives
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/UUID.hpp"

namespace {

using json = nlohmann::json;

std::string folder;
int run = 0;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// The session's transcript while the script keeps one.
struct Transcript {
    std::string path;
    std::string session;
    std::string cwd;
    std::string lastUUID;

    bool on() const { return !path.empty(); }

    void start(const std::string& sessionID) {
        session = sessionID;
        char here[4096] = {0};
        cwd = ::getcwd(here, sizeof here) != nullptr ? here : "";
        std::string name = cwd;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '-';
            }
        }
        const char* config = std::getenv("CLAUDE_CONFIG_DIR");
        const char* home = std::getenv("HOME");
        std::string base = config != nullptr ? config : std::string(home != nullptr ? home : "") + "/.claude";
        std::string dir = base + "/projects/" + name;
        std::string made;
        for (std::size_t at = 0; at != std::string::npos;) {
            at = dir.find('/', at + 1);
            made = dir.substr(0, at);
            ::mkdir(made.c_str(), 0755);
        }
        path = dir + "/" + session + ".jsonl";
    }

    void write(const json& record) const {
        std::ofstream out(path, std::ios::app);
        out << record.dump() << '\n';
    }

    // The fields Claude Code puts on every conversation record.
    json conversation(json record) {
        record["parentUuid"] = lastUUID.empty() ? json(nullptr) : json(lastUUID);
        record["userType"] = "external";
        record["entrypoint"] = "sdk-cli";
        record["cwd"] = cwd;
        record["sessionId"] = session;
        record["version"] = "2.1.347";
        record["timestamp"] = "2026-12-15T03:46:10.580Z";
        if (record.contains("uuid") && record["uuid"].is_string()) {
            lastUUID = record["uuid"].get<std::string>();
        }
        return record;
    }

    // A turn read from standard input.
    void userTurn(const std::string& line) {
        json input = json::parse(line, nullptr, false);
        if (!input.is_object() || input.value("type", "") != "user" || !input.contains("message")) {
            return;
        }
        write({{"type", "queue-operation"}, {"operation", "enqueue"}, {"sessionId", session}});
        write({{"type", "queue-operation"}, {"operation", "dequeue"}, {"sessionId", session}});
        write(conversation({{"type", "user"},
                            {"isSidechain", false},
                            {"message", input["message"]},
                            {"uuid", korvanta::UUID::make()},
                            {"promptSource", "sdk"},
                            {"permissionMode", "default"}}));
        write(conversation({{"type", "attachment"},
                            {"isSidechain", false},
                            {"uuid", korvanta::UUID::make()},
                            {"attachment", {{"type", "date"}, {"date", "2026-12-15"}}}}));
    }

    // A line printed on standard output.
    void printed(const std::string& line) {
        json event = json::parse(line, nullptr, false);
        if (!event.is_object()) {
            return;
        }
        const std::string type = event.value("type", "");
        if ((type == "assistant" || type == "user") && event.contains("message") && event.contains("uuid")) {
            json record = {{"type", type}, {"uuid", event["uuid"]}, {"message", event["message"]}};
            const bool sidechain = event.contains("parent_tool_use_id") && !event["parent_tool_use_id"].is_null();
            record["isSidechain"] = sidechain;
            if (event.value("is_api_error_message", false)) {
                record["isApiErrorMessage"] = true;
                record["apiError"] = event.value("api_error", "unknown");
                if (event.contains("error")) {
                    record["error"] = event["error"];
                }
            }
            write(conversation(std::move(record)));
        } else if (type == "result") {
            write({{"type", "last-prompt"}, {"leafUuid", lastUUID}, {"sessionId", session}});
            write({{"type", "cost-state"},
                   {"sessionId", session},
                   {"totalCostUSD", event.contains("total_cost_usd") ? event["total_cost_usd"] : json(0)}});
        }
    }
};

Transcript transcript;

bool readLine(std::string& line) {
    if (!std::getline(std::cin, line)) {
        return false;
    }
    std::ofstream out(folder + "/stdin-" + std::to_string(run), std::ios::app);
    out << line << '\n';
    if (transcript.on()) {
        transcript.userTurn(line);
    }
    return true;
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("FAKE_CLAUDE_DIR");
    if (dir == nullptr) {
        std::cerr << "FAKE_CLAUDE_DIR is not set\n";
        return 2;
    }
    folder = dir;
    run = std::atoi(readAll(folder + "/runs").c_str()) + 1;
    writeAll(folder + "/runs", std::to_string(run));
    std::string session;
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        arguments += argv[i];
        arguments += '\n';
        std::string arg = argv[i];
        if ((arg == "--session-id" || arg == "--resume") && i + 1 < argc) {
            session = argv[i + 1];
        }
    }
    writeAll(folder + "/argv-" + std::to_string(run), arguments);
    char cwd[4096] = {0};
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
        writeAll(folder + "/cwd-" + std::to_string(run), cwd);
    }
    std::string scriptPath = folder + "/script-" + std::to_string(run);
    std::ifstream script(scriptPath);
    if (!script) {
        script.open(folder + "/script");
    }
    std::string command;
    std::string line;
    while (std::getline(script, command)) {
        if (command.rfind("out ", 0) == 0) {
            const std::string printed = replaced(command.substr(4), "{session}", session);
            if (transcript.on()) {
                transcript.printed(printed);
            }
            std::cout << printed << '\n' << std::flush;
        } else if (command == "transcript") {
            transcript.start(session);
        } else if (command.rfind("err ", 0) == 0) {
            std::cerr << command.substr(4) << '\n' << std::flush;
        } else if (command == "read") {
            if (!readLine(line)) {
                return 0;
            }
        } else if (command.rfind("sleep ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(command.c_str() + 6)));
        } else if (command.rfind("wait ", 0) == 0) {
            const std::string path = folder + "/" + command.substr(5);
            while (::access(path.c_str(), F_OK) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else if (command.rfind("exit ", 0) == 0) {
            return std::atoi(command.c_str() + 5);
        }
    }
    while (readLine(line)) {
    }
    return 0;
}
