// A scripted stand-in for `codex app-server`: follows a conversation script line by line.
//   < text    write the text and a line feed to standard output
//   > json    read one line from standard input; it must contain every member of json
//   ! ...     an action of the user on the other side; nothing to do here
// Blank lines and lines starting with "#" are skipped. After the script, any further non-empty
// input line is a fault. Exit status: 0 when everything matched, 2 usage, 3 mismatch, 4 early end
// of input, 5 unexpected input after the script.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Every member of `expected` is in `actual` with a matching value; arrays match element by element.
bool contains(const json& actual, const json& expected) {
    if (expected.is_object()) {
        if (!actual.is_object()) {
            return false;
        }
        for (const auto& [key, value] : expected.items()) {
            auto it = actual.find(key);
            if (it == actual.end() || !contains(*it, value)) {
                return false;
            }
        }
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            return false;
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!contains(actual[i], expected[i])) {
                return false;
            }
        }
        return true;
    }
    return actual == expected && actual.type() == expected.type();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: codex_script_server <script>\n";
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    std::string entry;
    int number = 0;
    while (std::getline(script, entry)) {
        ++number;
        if (entry.empty() || entry[0] == '#') {
            continue;
        }
        std::string body = entry.size() > 2 ? entry.substr(2) : "";
        if (entry[0] == '<') {
            std::cout << body << '\n' << std::flush;
        } else if (entry[0] == '>') {
            std::string line;
            if (!std::getline(std::cin, line)) {
                std::cerr << "script line " << number << ": input ended\n";
                return 4;
            }
            json actual = json::parse(line, nullptr, false);
            json expected = json::parse(body, nullptr, false);
            if (actual.is_discarded() || expected.is_discarded() || !contains(actual, expected)) {
                std::cerr << "script line " << number << ": expected " << body << "\ngot " << line << "\n";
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
