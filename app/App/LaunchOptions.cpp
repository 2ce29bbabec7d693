#include "app/App/LaunchOptions.hpp"

#include <array>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include "app/App/ProjectPath.hpp"
#include "core/Base/OutsideText.hpp"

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

// Qt's own options, which the application object takes out of the arguments itself (Qt GUI's,
// its X11 platform's and Qt Quick Controls' style), written with one dash or two; those with a
// value take the next argument, or one joined by "=".
struct QtOption {
    std::string_view name;
    bool value;
};
constexpr std::array<QtOption, 21> qtOptions{{
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},        {"qwindowicon", true},   {"icon", true},
    {"qwindowtitle", true}, {"title", true},              {"session", true},       {"display", true},
    {"name", true},        {"visual", true},              {"style", true},         {"qmljsdebugger", true},
    {"reverse", false},    {"nograb", false},             {"dograb", false},       {"sync", false},
    {"testability", false},
}};

// The Qt option an argument names, and whether its value is joined to it.
std::optional<std::pair<QtOption, bool>> qtOption(std::string_view argument) {
    if (argument.size() < 2 || argument.front() != '-') {
        return std::nullopt;
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    for (const QtOption& option : qtOptions) {
        if (option.name == name && (equals == std::string_view::npos || option.value)) {
            return std::pair(option, equals != std::string_view::npos);
        }
    }
    return std::nullopt;
}

// An argument quoted on one line, fit for a terminal and a notice.
std::string inQuotes(const std::string& argument) {
    std::string plain = OutsideText::plain(argument);
    for (char& c : plain) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return "\"" + plain + "\"";
}

} // namespace

const char* const LaunchOptions::usage =
    "Usage: Korvanta [FOLDER] [--background] [--agent mock]\n"
    "       Korvanta --help | --version\n"
    "       FOLDER (or --project FOLDER) opens that folder as the project.";

const char* const LaunchOptions::helpText =
    "Usage: Korvanta [FOLDER] [--background] [--agent mock]\n"
    "       Korvanta --help | --version\n"
    "\n"
    "Designs app icons in a chat with a coding agent.\n"
    "\n"
    "  FOLDER, --project FOLDER  open FOLDER as the project (Korvanta keeps its work in\n"
    "                            FOLDER/.korvanta); without one, the last project opens.\n"
    "                            When Korvanta already runs, its window opens FOLDER.\n"
    "  --background              a scripted run: the window stays behind, the first line on\n"
    "                            standard output is \"window <X11 window id>\", nothing is\n"
    "                            remembered, and no running Korvanta is asked.\n"
    "  --agent mock              a canned conversation in place of an agent.\n"
    "  --                        every argument after it is a folder.\n"
    "  --help                    print this and end.\n"
    "  --version                 print the version and end.\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are passed to Qt.";

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments, const Environment& environment) {
    static const std::string project = "--project";
    static const std::string background = "--background";
    static const std::string agent = "--agent";
    static const std::string help = "--help";
    static const std::string version = "--version";
    LaunchOptions options;
    // Whether a folder was taken yet.
    bool taken = false;
    bool optionsEnd = false;
    auto ours = [&](const std::string& argument) {
        return argument == background || argument == project || argument == agent || argument == help ||
               argument == version;
    };
    auto reject = [&options](std::string line) { options.rejected.push_back(std::move(line)); };
    auto folder = [&](const std::string& argument) {
        if (taken) {
            reject("Korvanta opens one folder at a time; " + inQuotes(argument) + " is a second one.");
            return;
        }
        taken = true;
        options.projectPath = ProjectPath::absolute(argument, environment).string();
    };
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool last = index + 1 == arguments.size();
        if (optionsEnd || argument.empty() || argument.front() != '-') {
            folder(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == background) {
            options.background = true;
        } else if (argument == help) {
            options.help = true;
        } else if (argument == version) {
            options.version = true;
        } else if (argument == project) {
            if (last) {
                reject("--project needs a folder after it.");
            } else if (ours(arguments[index + 1])) {
                // Our own option, not a folder: it is read as itself on the next turn.
                reject("--project needs a folder; \"" + arguments[index + 1] + "\" is an option.");
            } else {
                ++index;
                folder(arguments[index]);
            }
        } else if (argument == agent) {
            if (last || ours(arguments[index + 1])) {
                reject("--agent needs \"mock\" after it.");
            } else if (arguments[index + 1] != "mock") {
                reject("--agent takes only \"mock\"; " + inQuotes(arguments[index + 1]) + " is not one.");
                ++index;
            } else {
                ++index;
            }
        } else if (auto qt = qtOption(argument)) {
            if (qt->first.value && !qt->second && !last) {
                ++index;
            }
        } else {
            reject("Unknown option " + inQuotes(argument) + ".");
        }
    }
    return options;
}

std::optional<std::string> LaunchOptions::windowNotice() const {
    if (terminal || background || rejected.empty()) {
        return std::nullopt;
    }
    std::string notice;
    for (const std::string& line : rejected) {
        notice += line + " ";
    }
    return notice + (rejected.size() == 1 ? "Korvanta started without it." : "Korvanta started without them.");
}

void LaunchOptions::capture(int argc, const char* const* argv) {
    std::call_once(captureOnce(), [&] {
        std::vector<std::string> arguments;
        for (int index = 0; index < argc && argv != nullptr; ++index) {
            arguments.emplace_back(argv[index] != nullptr ? argv[index] : "");
        }
        captured() = parse(arguments, currentEnvironment());
        captured().terminal = ::isatty(STDERR_FILENO) == 1;
    });
}

const LaunchOptions& LaunchOptions::current() { return captured(); }

} // namespace korvanta::app
