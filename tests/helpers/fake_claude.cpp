// A stand-in for the `claude` tool: plays a script of stream-json lines and records what it was
// given. The folder named by FAKE_CLAUDE_DIR holds:
//   script-<n> (or script): the commands of run n (runs count from 1), one per line:
//     out <line>    print the line on standard output ({session} becomes the session id)
//     err <text>    print the text on standard error
//     read          wait for the next line on standard input (end of input ends the run, status 0)
//     sleep <ms>    pause
//     wait <name>   pause until a file of that name exists in the folder
//     exit <n>      end with that status
//   After the last command the program reads standard input to its end and exits 0.
// and it writes:
//   runs              the number of runs so far
//   argv-<n>, cwd-<n> one argument per line; the working folder
//   stdin-<n>         every line read from standard input, as it arrives
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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

bool readLine(std::string& line) {
    if (!std::getline(std::cin, line)) {
        return false;
    }
    std::ofstream out(folder + "/stdin-" + std::to_string(run), std::ios::app);
    out << line << '\n';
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
            std::cout << replaced(command.substr(4), "{session}", session) << '\n' << std::flush;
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
