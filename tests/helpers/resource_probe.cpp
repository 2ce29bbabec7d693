// Looks up core resources the way the command-line tool does and prints what it found:
// "bundle <path>" and then "<name> <path>" for every name given ("-" when nothing was found).
// Usage: resource_probe [--started <file> --go <file>] <name[.ext]>...
// With --started and --go it first creates the started file, then waits (at most 20 s) until
// the go file exists before it looks anything up.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/Base/CoreResources.hpp"

namespace fs = std::filesystem;
using korvanta::CoreResources;

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 4 && std::strcmp(argv[1], "--started") == 0 && std::strcmp(argv[3], "--go") == 0) {
        std::ofstream(argv[2]) << "started\n";
        const fs::path go = argv[4];
        for (int i = 0; i < 2000 && !fs::exists(go); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        first = 5;
    }
    auto bundle = CoreResources::bundleURL();
    std::printf("bundle %s\n", bundle ? bundle->c_str() : "-");
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<fs::path> found;
        auto dot = name.find('.');
        if (dot == std::string::npos) {
            found = CoreResources::url(name);
        } else {
            found = CoreResources::url(std::string_view(name).substr(0, dot), std::string_view(name).substr(dot + 1));
        }
        std::printf("%s %s\n", name.c_str(), found ? found->c_str() : "-");
    }
    return 0;
}
