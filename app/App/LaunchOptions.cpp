#include "app/App/LaunchOptions.hpp"

#include <mutex>

#include "app/App/ProjectPath.hpp"

namespace korvanta::app {

namespace {

LaunchOptions& captured() {
    static LaunchOptions options;
    return options;
}

std::once_flag& captureOnce() {
    static std::once_flag flag;
    return flag;
}

} // namespace

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments, const Environment& environment) {
    static const std::string project = "--project";
    static const std::string background = "--background";
    LaunchOptions options;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == background) {
            options.background = true;
        } else if (argument == project && !options.projectPath) {
            if (index + 1 == arguments.size()) {
                options.problem = "--project needs a folder after it.";
            } else if (arguments[index + 1] == background || arguments[index + 1] == project) {
                // Our own option, not a folder: it is read as itself on the next turn.
                options.problem = "--project needs a folder; \"" + arguments[index + 1] + "\" is an option.";
            } else {
                options.projectPath = ProjectPath::absolute(arguments[index + 1], environment).string();
                ++index;
            }
        }
    }
    if (options.projectPath) {
        options.problem.reset();
    }
    return options;
}

void LaunchOptions::capture(int argc, const char* const* argv) {
    std::call_once(captureOnce(), [&] {
        std::vector<std::string> arguments;
        for (int index = 0; index < argc && argv != nullptr; ++index) {
            arguments.emplace_back(argv[index] != nullptr ? argv[index] : "");
        }
        captured() = parse(arguments, currentEnvironment());
    });
}

const LaunchOptions& LaunchOptions::current() { return captured(); }

} // namespace korvanta::app
