// Runs one store operation on a project and stops itself with SIGKILL when the store reaches a
// chosen step, the way a crash or a kill at that instant would.
// Usage: store_killer <project> <step>[#n] <operation> <arguments...>
//   add <set> <slug> <image> <raw|-> <original|-> <prompt> [replace]
//   replace-image <set> <slug> <image> <raw>
//   duplicate <set> <slug>
//   delete-icon <set> <slug>
//   create-set <title>
//   delete-set <id>
// Prints "finished" when the operation ends without reaching the step.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Base/StepHook.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;

namespace {

std::string target;
int wanted = 1;
int seen = 0;

void stopAt(std::string_view step) {
    if (step == target && ++seen == wanted) {
        std::raise(SIGKILL);
    }
}

std::optional<std::filesystem::path> optionalPath(const char* text) {
    if (std::string_view(text) == "-") {
        return std::nullopt;
    }
    return std::filesystem::path(text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: store_killer <project> <step>[#n] <operation> <arguments...>\n");
        return 2;
    }
    std::string step = argv[2];
    if (auto hash = step.find('#'); hash != std::string::npos) {
        wanted = std::atoi(step.c_str() + hash + 1);
        step.resize(hash);
    }
    target = step;
    StepHook::set(stopAt);

    ProjectStore store(argv[1], 5.0);
    std::string operation = argv[3];
    try {
        if (operation == "add" && argc >= 10) {
            ProjectStore::AddIconArguments arguments;
            arguments.set = argv[4];
            arguments.slug = argv[5];
            arguments.image = argv[6];
            arguments.raw = optionalPath(argv[7]);
            arguments.original = optionalPath(argv[8]);
            arguments.prompt = argv[9];
            arguments.title = "Icon " + std::string(argv[5]);
            arguments.by = "claude-code";
            arguments.imageInfo = ImageInfo{1024, 1024, false};
            arguments.replace = argc > 10 && std::string_view(argv[10]) == "replace";
            arguments.created = StateCoding::now();
            store.addIcon(arguments);
        } else if (operation == "replace-image" && argc >= 8) {
            auto stamp = store.readIcon(argv[4], argv[5]).stamp;
            store.replaceImage(argv[4], argv[5], argv[6], argv[7], ImageInfo{512, 512, true}, stamp);
        } else if (operation == "duplicate" && argc >= 6) {
            store.duplicateIcon(argv[4], argv[5], StateCoding::now());
        } else if (operation == "delete-icon" && argc >= 6) {
            store.deleteIcon(argv[4], argv[5]);
        } else if (operation == "create-set" && argc >= 5) {
            store.createSet(argv[4]);
        } else if (operation == "delete-set" && argc >= 5) {
            store.deleteSet(argv[4]);
        } else {
            std::fprintf(stderr, "unknown operation or missing arguments: %s\n", operation.c_str());
            return 2;
        }
    } catch (const StoreError& error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    std::printf("finished\n");
    return 0;
}
