#pragma once

// The conversation scripts of the scripted Codex app server, shared by the server program and
// the tests that replay the same scripts. One step per line:
//   < text    a line the server writes
//   > json    a line the server reads; it must contain every member of json
//   ! ...     an action of the user on the client's side
//   ? path    the server waits until a file exists at the path (the test lets it go on)
// Blank lines and lines starting with "#" are skipped.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta::test {

struct CodexScript {
    struct Step {
        char kind = 0;
        std::string body;
        // The step's line number in the script, from 1.
        int line = 0;
    };

    // The steps of a script file; empty when it cannot be read.
    static std::vector<Step> read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::vector<Step> steps;
        std::string entry;
        int number = 0;
        while (std::getline(in, entry)) {
            ++number;
            if (entry.empty() || entry[0] == '#') {
                continue;
            }
            steps.push_back({entry[0], entry.size() > 2 ? entry.substr(2) : "", number});
        }
        return steps;
    }

    // Every member of `expected` is in `actual` with a matching value; arrays match element by
    // element.
    static bool contains(const nlohmann::json& actual, const nlohmann::json& expected) {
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
};

} // namespace korvanta::test
