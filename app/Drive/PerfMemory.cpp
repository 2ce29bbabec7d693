/*
 * Keeps reading kernel files apart from parsing them, so the parsers work on any text passed in.
 * The footprint is summed from field(), and breakdown() takes both the sum and its parts from the
 * same status text, so they agree. writeBreakdown() joins the two halves and sends the result to a
 * file.
 */
#include "app/Drive/PerfMemory.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanta::app {

// Goes line by line; the first line that starts with the name and a colon decides, and a malformed
// value there gives none without looking further.
std::optional<std::uint64_t> PerfMemory::field(std::string_view status, std::string_view name) {
    std::size_t at = 0;
    while (at < status.size()) {
        std::size_t end = status.find('\n', at);
        if (end == std::string_view::npos) {
            end = status.size();
        }
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        // The size test comes first so that the index of the colon is within the line.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') {
            continue;
        }
        line.remove_prefix(name.size() + 1);
        const std::size_t digits = line.find_first_not_of(" \t");
        if (digits == std::string_view::npos) {
            return std::nullopt;
        }
        line.remove_prefix(digits);
        std::uint64_t kilobytes = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
        // Whatever follows the digits must be exactly " kB", and the bound keeps the
        // multiplication from wrapping. "RssAnon:   1234 kB" gives 1263616.
        if (error != std::errc() || std::string_view(rest, line.data() + line.size() - rest) != " kB" ||
            kilobytes > UINT64_MAX / 1024) {
            return std::nullopt;
        }
        return kilobytes * 1024;
    }
    return std::nullopt;
}

// All or nothing: one unusable field makes the whole sum none, since a partial sum would pass for
// a smaller footprint.
std::optional<std::uint64_t> PerfMemory::footprint(std::string_view status) {
    std::uint64_t total = 0;
    for (std::string_view name : {"RssAnon", "RssShmem", "VmSwap"}) {
        const auto bytes = field(status, name);
        // Compared by subtraction, because adding first could wrap around.
        if (!bytes || *bytes > UINT64_MAX - total) {
            return std::nullopt;
        }
        total += *bytes;
    }
    return total;
}

std::optional<std::uint64_t> PerfMemory::footprint() { return footprint(readProc("/proc/self/status")); }

// Reads until end of file, as the size can't be asked beforehand. An error midway ends the loop
// and returns what was read so far.
std::string PerfMemory::readProc(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The cap is tested before appending, so the text can pass 16 MiB by at most one buffer.
        if (got <= 0 || text.size() > (16u << 20)) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string PerfMemory::breakdown(std::string_view smapsRollup, std::string_view status) {
    // Dividing by 1024 is exact here, as field() multiplied by it; a missing part shows as
    // "unknown" and leaves the others readable.
    auto kb = [&](std::string_view name) {
        const auto bytes = field(status, name);
        return bytes ? std::to_string(*bytes / 1024) + " kB" : std::string("unknown");
    };
    const auto total = footprint(status);
    std::string text = "footprint = RssAnon + RssShmem + VmSwap = " +
                       (total ? std::to_string(*total / 1024) + " kB" : std::string("unknown")) + "\n";
    text += "RssAnon " + kb("RssAnon") + ", RssShmem " + kb("RssShmem") + ", VmSwap " + kb("VmSwap") + "\n";
    text += "\n/proc/self/smaps_rollup\n";
    text.append(smapsRollup);
    text += "\n/proc/self/status\n";
    text.append(status);
    return text;
}

// The result tells only whether the file could be opened. The kernel files are read after that, so
// nothing is gathered when there is nowhere to put it.
bool PerfMemory::writeBreakdown(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0600);
    const std::string text = breakdown(readProc("/proc/self/smaps_rollup"), readProc("/proc/self/status"));
    // A view into text, which has to outlive the loop.
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
    return true;
}

// Log "run/perf.log" with label "idle" gives "run/footprint-idle.txt"; a bare log name gives a
// bare file name.
std::filesystem::path PerfMemory::breakdownFile(const std::filesystem::path& log, std::string_view label) {
    return log.parent_path() / ("footprint-" + std::string(label) + ".txt");
}

} // namespace korvanta::app
