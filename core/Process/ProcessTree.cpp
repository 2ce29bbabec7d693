/*
 * Answers questions about processes by reading /proc afresh on each call. info() joins a process's
 * stat line with the boot time and lets parseStat() turn them into parent, name, start time and
 * zombie state. isAlive() passes that entry and the result of signal 0 to judge(), while hostOf()
 * follows the parent links upwards and tests each ancestor with isClaude() and isCodex(). The
 * overloads that take a pid fetch just the arguments or the executable path that the rules need,
 * then call the overloads that work on plain values. A process can end between two reads, so a
 * failed read is an ordinary result here.
 */
#include "core/Process/ProcessTree.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "core/Base/FileBytes.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace {

// The slashes at both ends make the text match whole folder names only, so a package whose name
// merely begins the same way is not taken for this one.
constexpr std::string_view claudePackage = "/@anthropic-ai/claude-code/";
constexpr std::string_view codexPackage = "/@openai/codex/";

// The whole content of a /proc file (their sizes read as 0, so read until the end).
std::optional<std::string> readProcFile(const std::string& path) { return FileBytes::read(path); }

std::string procPath(std::int32_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// The moment the system booted, in Unix seconds. Process start times are counted from boot, so
// they become dates only with this value.
std::optional<std::int64_t> bootTime() {
    auto text = readProcFile("/proc/stat");
    if (!text) {
        return std::nullopt;
    }
    std::string_view rest = *text;
    // The newline ties the match to the start of a line; the 7 skipped below is the length of this
    // text.
    std::size_t at = rest.find("\nbtime ");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    rest.remove_prefix(at + 7);
    std::int64_t seconds = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
    if (error != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    return seconds;
}

std::string_view lastComponent(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isScriptRuntime(std::string_view comm) { return comm == "node" || comm == "bun"; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

} // namespace

std::string_view ProcessTree::text(Agent agent) { return agent == Agent::claude ? "claude" : "codex"; }

std::string_view ProcessTree::by(Agent agent) { return agent == Agent::claude ? "claude-code" : "codex"; }

std::optional<ProcessTree::Info> ProcessTree::parseStat(std::string_view line, double bootSeconds,
                                                        long ticksPerSecond) {
    std::size_t open = line.find('(');
    // The name may itself hold spaces and parentheses, so it runs from the first "(" to the last
    // ")". For "42 (a) b) S 7" the name is "a) b" and the fields start at "S".
    std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        ticksPerSecond <= 0) {
        return std::nullopt;
    }
    Info info;
    info.comm = TextRules::validUTF8(line.substr(open + 1, close - open - 1));
    std::vector<std::string_view> fields;
    std::string_view rest = line.substr(close + 1);
    // Reading stops at the twentieth field after the name, the start time, which is the last one
    // needed.
    while (!rest.empty() && fields.size() < 20) {
        std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        // The newline counts as an end too, so that it does not become part of a field at the end
        // of the line.
        std::size_t end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // fields[0] is the state, fields[1] the parent, fields[19] the start time in clock ticks.
    if (fields.size() < 20 || fields[0].empty()) {
        return std::nullopt;
    }
    char state = fields[0][0];
    // A process that has ended keeps its entry until its parent collects it, so having an entry
    // does not prove that it runs.
    info.zombie = state == 'Z' || state == 'X' || state == 'x';
    std::int32_t parent = 0;
    auto parsed = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), parent);
    // The number must fill the whole field; "12a" is refused rather than read as 12.
    if (parsed.ec != std::errc() || parsed.ptr != fields[1].data() + fields[1].size()) {
        return std::nullopt;
    }
    info.parent = parent;
    std::uint64_t ticks = 0;
    parsed = std::from_chars(fields[19].data(), fields[19].data() + fields[19].size(), ticks);
    if (parsed.ec != std::errc() || parsed.ptr != fields[19].data() + fields[19].size()) {
        return std::nullopt;
    }
    // With a boot at second 1000, 100 ticks a second and 250 ticks, the process started at 1002.5.
    double seconds = bootSeconds + static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
    auto started = StateCoding::dateFromSeconds(seconds);
    if (!started) {
        return std::nullopt;
    }
    info.started = *started;
    return info;
}

std::optional<ProcessTree::Info> ProcessTree::info(std::int32_t pid) {
    if (pid < 1) {
        return std::nullopt;
    }
    auto line = readProcFile(procPath(pid, "stat"));
    auto boot = bootTime();
    if (!line || line->empty() || !boot) {
        return std::nullopt;
    }
    return parseStat(*line, static_cast<double>(*boot), ::sysconf(_SC_CLK_TCK));
}

std::vector<std::string> ProcessTree::arguments(std::int32_t pid, std::size_t count) {
    std::vector<std::string> arguments;
    if (pid < 1 || count == 0) {
        return arguments;
    }
    auto bytes = readProcFile(procPath(pid, "cmdline"));
    if (!bytes) {
        return arguments;
    }
    std::string_view rest = *bytes;
    // Each argument ends in a zero byte. An empty argument is kept as an empty string, so later
    // ones keep their positions.
    while (!rest.empty() && arguments.size() < count) {
        std::size_t end = rest.find('\0');
        arguments.push_back(TextRules::validUTF8(rest.substr(0, end)));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return arguments;
}

std::optional<std::string> ProcessTree::executablePath(std::int32_t pid) {
    if (pid < 1) {
        return std::nullopt;
    }
    std::string link = procPath(pid, "exe");
    char buffer[4096];
    ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink() cuts a long path without an error, so a full buffer may hold only part of it and
    // is refused. It adds no terminating zero either, hence the explicit length below.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return std::nullopt;
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    // Linux adds this ending once the file is removed, as when a program is updated while it runs.
    // Left in place, it would defeat the comparison with the last path component.
    if (path.size() > deleted.size() && path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return TextRules::validUTF8(path);
}

// Only ESRCH proves that there is no such process; EPERM means that it exists under another user.
// When the entry cannot be read the process counts as alive, so a caller does not take a running
// one for gone.
bool ProcessTree::judge(int signalError, const std::optional<Info>& info, Date startedBy) {
    if (signalError == ESRCH) {
        return false;
    }
    if (!info) {
        return true;
    }
    if (info->zombie) {
        return false;
    }
    // Pids are reused, so a process that started well after the record was written is a different
    // one. For a record of second 100, a start at 101.5 is accepted and one at 103 is not. The
    // slack covers boot times and records that hold whole seconds.
    return info->started <= startedBy + std::chrono::seconds(2);
}

bool ProcessTree::isAlive(std::int32_t pid, Date startedBy) {
    if (pid < 1) {
        return false;
    }
    // Signal 0 delivers nothing and only checks whether the pid can be signalled.
    int signalError = ::kill(pid, 0) == 0 ? 0 : errno;
    if (signalError == ESRCH) {
        return false;
    }
    return judge(signalError, info(pid), startedBy);
}

bool ProcessTree::isClaude(std::string_view comm, const std::vector<std::string>& arguments,
                           const std::optional<std::string>& executable) {
    if (comm == "claude") {
        return true;
    }
    // Under a script runtime the executable is the runtime itself, so the script in argument 1
    // decides. Either its file name is "claude" or its path runs through the package folder.
    if (isScriptRuntime(comm)) {
        if (arguments.size() < 2) {
            return false;
        }
        const std::string& script = arguments[1];
        return lastComponent(script) == "claude" || contains(script, claudePackage);
    }
    if (!executable) {
        return false;
    }
    // The npm package runs a native binary inside the package (bin/claude.exe).
    return lastComponent(*executable) == "claude" || contains(*executable, "/claude/versions/") ||
           contains(*executable, claudePackage);
}

// The executable path is not consulted: outside a script runtime only the process name counts.
bool ProcessTree::isCodex(std::string_view comm, const std::vector<std::string>& arguments,
                          const std::optional<std::string>&) {
    if (comm == "codex") {
        return true;
    }
    if (!isScriptRuntime(comm) || arguments.size() < 2) {
        return false;
    }
    const std::string& script = arguments[1];
    return lastComponent(script) == "codex" || contains(script, codexPackage);
}

bool ProcessTree::isClaude(std::int32_t pid, std::string_view comm) {
    if (comm == "claude") {
        return true;
    }
    if (isScriptRuntime(comm)) {
        // Two arguments are enough, the runtime and its script. The executable path is left out
        // because the rule returns before using it.
        return isClaude(comm, arguments(pid, 2), std::nullopt);
    }
    return isClaude(comm, {}, executablePath(pid));
}

bool ProcessTree::isCodex(std::int32_t pid, std::string_view comm) {
    if (comm == "codex") {
        return true;
    }
    if (!isScriptRuntime(comm)) {
        return false;
    }
    return isCodex(comm, arguments(pid, 2), std::nullopt);
}

std::optional<ProcessTree::Host> ProcessTree::host() { return hostOf(static_cast<std::int32_t>(::getpid())); }

std::optional<ProcessTree::Host> ProcessTree::hostOf(std::int32_t self) {
    auto own = info(self);
    if (!own) {
        return std::nullopt;
    }
    // The walk begins at the parent, so the given process is never reported as its own host.
    std::int32_t pid = own->parent;
    // Pid 1 is the top of the tree and is not examined. The count ends the walk even if the parent
    // links, read one by one while processes come and go, should lead in a circle.
    for (int examined = 0; pid > 1 && examined < maxAncestors; ++examined) {
        auto entry = info(pid);
        // Without this entry the next parent is unknown, so the walk ends without an answer.
        if (!entry) {
            return std::nullopt;
        }
        std::optional<Agent> agent;
        if (isClaude(pid, entry->comm)) {
            agent = Agent::claude;
        } else if (isCodex(pid, entry->comm)) {
            agent = Agent::codex;
        }
        if (!agent) {
            pid = entry->parent;
            continue;
        }
        // A native agent binary started by the package's script runtime: the runtime is the agent.
        std::int32_t parent = entry->parent;
        // If node as pid 200 runs the package's script and starts the native binary as pid 300,
        // the walk meets 300 first and answers 200. The parent must pass the test of the same
        // agent; some other script that started the agent does not replace it.
        if (parent > 1) {
            if (auto above = info(parent); above && isScriptRuntime(above->comm)) {
                bool same = *agent == Agent::claude ? isClaude(parent, above->comm) : isCodex(parent, above->comm);
                if (same) {
                    return Host{parent, *agent};
                }
            }
        }
        return Host{pid, *agent};
    }
    return std::nullopt;
}

} // namespace korvanta
