// Prints the coding agent process this process runs under: "<pid> <agent>", or "none".
#include <cstdio>

#include "core/Process/ProcessTree.hpp"

int main() {
    auto host = korvanta::ProcessTree::host();
    if (!host) {
        std::printf("none\n");
        return 0;
    }
    std::printf("%d %s\n", static_cast<int>(host->pid), std::string(korvanta::ProcessTree::text(host->agent)).c_str());
    return 0;
}
