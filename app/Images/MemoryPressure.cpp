#include "app/Images/MemoryPressure.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds pollPeriod{2};

std::optional<std::string> wholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

// A "Name:   1234 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfoField(const std::string& text, std::string_view name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
            std::string_view rest(line);
            rest.remove_prefix(name.size() + 1);
            auto kilobytes = number(rest.substr(0, rest.find(" kB")));
            if (kilobytes && *kilobytes <= UINT64_MAX / 1024) {
                return *kilobytes * 1024;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The unified (v2) cgroup of the process, from its "0::/path" line.
std::optional<fs::path> cgroupOf(const fs::path& proc) {
    auto text = wholeFile(proc / "self" / "cgroup");
    if (!text) {
        return std::nullopt;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("0::", 0) == 0) {
            fs::path relative = line.substr(3);
            if (relative.is_absolute()) {
                relative = relative.relative_path();
            }
            for (const auto& part : relative) {
                if (part == "..") {
                    return std::nullopt;
                }
            }
            return relative;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> cgroupValue(const fs::path& file) {
    auto text = wholeFile(file);
    if (!text) {
        return std::nullopt;
    }
    return number(*text);
}

} // namespace

std::shared_ptr<MemoryPressure> MemoryPressure::system() {
    // Made once and kept for the whole run: its poller may outlive every pipeline.
    static auto* source = new std::shared_ptr<MemoryPressure>(new MemoryPressure(true));
    return *source;
}

std::shared_ptr<MemoryPressure> MemoryPressure::manual() { return std::shared_ptr<MemoryPressure>(new MemoryPressure(false)); }

MemoryPressure::MemoryPressure(bool watches) : watches_(watches) {}

MemoryPressure::~MemoryPressure() = default;

std::shared_ptr<void> MemoryPressure::subscribe(Handler handler) {
    auto token = std::make_shared<Handler>(std::move(handler));
    {
        std::lock_guard lock(mutex_);
        std::erase_if(handlers_, [](const auto& weak) { return weak.expired(); });
        handlers_.push_back(token);
    }
    if (watches_) {
        startWatching();
    }
    return token;
}

void MemoryPressure::notify() {
    std::vector<std::shared_ptr<Handler>> live;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : handlers_) {
            if (auto handler = weak.lock()) {
                live.push_back(std::move(handler));
            }
        }
    }
    for (const auto& handler : live) {
        (*handler)();
    }
}

void MemoryPressure::startWatching() {
    std::lock_guard lock(mutex_);
    if (watching_) {
        return;
    }
    watching_ = true;
    std::thread(&MemoryPressure::watch, std::weak_ptr<MemoryPressure>(system())).detach();
}

void MemoryPressure::watch(std::weak_ptr<MemoryPressure> source) {
    bool wasShort = false;
    while (true) {
        std::this_thread::sleep_for(pollPeriod);
        auto strong = source.lock();
        if (!strong) {
            return;
        }
        bool now = isShort(read());
        if (now && !wasShort) {
            strong->notify();
        }
        wasShort = now;
    }
}

MemoryPressure::Reading MemoryPressure::read(const fs::path& proc, const fs::path& cgroups) {
    Reading reading;
    if (auto meminfo = wholeFile(proc / "meminfo")) {
        reading.memTotal = meminfoField(*meminfo, "MemTotal");
        reading.memAvailable = meminfoField(*meminfo, "MemAvailable");
    }
    if (auto group = cgroupOf(proc)) {
        fs::path folder = cgroups / *group;
        reading.cgroupCurrent = cgroupValue(folder / "memory.current");
        reading.cgroupHigh = cgroupValue(folder / "memory.high");
        reading.cgroupMax = cgroupValue(folder / "memory.max");
    }
    return reading;
}

bool MemoryPressure::isShort(const Reading& reading) {
    constexpr std::uint64_t floor = 128ULL << 20;
    if (reading.memAvailable && reading.memTotal && *reading.memTotal > 0) {
        std::uint64_t enough = std::max(floor, *reading.memTotal / 20);
        if (*reading.memAvailable < enough) {
            return true;
        }
    }
    if (reading.cgroupCurrent) {
        std::optional<std::uint64_t> limit = reading.cgroupHigh;
        if (reading.cgroupMax && (!limit || *reading.cgroupMax < *limit)) {
            limit = reading.cgroupMax;
        }
        if (limit && *limit > 0 && *reading.cgroupCurrent / 100 * 100 >= *limit / 100 * 95) {
            return true;
        }
    }
    return false;
}

} // namespace korvanta::app
