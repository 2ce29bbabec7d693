// A scripted stand-in for `codex app-server`: follows a conversation script line by line.
//   < text    write the text and a line feed to standard output
//   > json    read one line from standard input; it must contain every member of json
//   ! ...     an action of the user on the other side; nothing to do here
//   ? path    wait until a file exists at the path
// Blank lines and lines starting with "#" are skipped. After the script, any further non-empty
// input line is a fault. Exit status: 0 when everything matched, 2 usage, 3 mismatch, 4 early end
// of input, 5 unexpected input after the script.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/helpers/CodexScript.hpp"

using korvanta::test::CodexScript;
using json = nlohmann::json;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: codex_script_server <script>\n";
        return 2;
    }
    if (!std::ifstream(argv[1])) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    for (const auto& step : CodexScript::read(argv[1])) {
        if (step.kind == '<') {
            std::cout << step.body << '\n' << std::flush;
        } else if (step.kind == '?') {
            while (!std::filesystem::exists(step.body)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (step.kind == '>') {
            std::string line;
            if (!std::getline(std::cin, line)) {
                std::cerr << "script line " << step.line << ": input ended\n";
                return 4;
            }
            json actual = json::parse(line, nullptr, false);
            json expected = json::parse(step.body, nullptr, false);
            if (actual.is_discarded() || expected.is_discarded() || !CodexScript::contains(actual, expected)) {
                std::cerr << "script line " << step.line << ": expected " << step.body << "\ngot " << line << "\n";
                return 3;
            }
        }
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty()) {
            std::cerr << "unexpected line after the script: " << line << "\n";
            return 5;
        }
    }
    return 0;
}
