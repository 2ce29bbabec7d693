#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::app {

// The process's memory as the performance drive reports it. The footprint is the memory only
// this process holds: RssAnon + RssShmem + VmSwap of /proc/self/status (resident anonymous and
// shared-memory pages, and what was swapped out), in bytes; the clean file pages of libraries
// and fonts are left out. A breakdown file holds that sum with its parts, then copies of
// /proc/self/smaps_rollup and /proc/self/status as the kernel gives them.
class PerfMemory {
public:
    PerfMemory() = delete;

    // The footprint from a status text; none when one of the three fields is missing or not a
    // number of kB.
    static std::optional<std::uint64_t> footprint(std::string_view status);
    // The same for this process now.
    static std::optional<std::uint64_t> footprint();
    // A field of a status text in bytes ("RssAnon:   1234 kB").
    static std::optional<std::uint64_t> field(std::string_view status, std::string_view name);

    // The breakdown file's text from the two kernel files' texts.
    static std::string breakdown(std::string_view smapsRollup, std::string_view status);
    // Writes this process's breakdown to `file` (created or emptied, mode 0600, never through a
    // link); false when the file cannot be made. Runs off the GUI thread.
    static bool writeBreakdown(const std::filesystem::path& file);

    // The file a label's breakdown goes to: "footprint-<label>.txt" beside the log file.
    static std::filesystem::path breakdownFile(const std::filesystem::path& log, std::string_view label);

    // Reads a kernel file whole (its size shows as 0); empty when it cannot be read.
    static std::string readProc(const char* path);
};

} // namespace korvanta::app
