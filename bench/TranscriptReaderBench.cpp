// The first read of a 50 MB Claude transcript: how much memory it takes at its peak, next to the
// file's own size, and its time next to a plain read of the same file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/Claude/TranscriptReader.hpp"

namespace fs = std::filesystem;
using namespace korvanta::agent;

namespace {

// 50 × 1,048,576 = 52,428,800 bytes, the least the transcript may hold.
constexpr std::size_t fileBytes = 50u << 20;

// A transcript the way long sessions look: mostly tool progress and results, some messages.
struct Transcript {
    fs::path folder;
    fs::path file;
    Transcript() {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/korvanta-transcript-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        file = folder / "session.jsonl";
        std::ofstream out(file, std::ios::binary);
        std::size_t written = 0;
        std::string filler(4000, 'x');
        // The size is checked before each line, so the file ends on a whole line and passes
        // fileBytes by less than one line, a little over 4,000 bytes at most.
        for (std::size_t i = 0; written < fileBytes; ++i) {
            std::string line;
            // One line in twenty is a short message; the other nineteen carry 4,000 filler bytes
            // each, so nearly all the bytes sit in progress lines.
            if (i % 20 == 0) {
                line = R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Step )" +
                       std::to_string(i) + R"( done."}]},"uuid":"u)" + std::to_string(i) + "\"}\n";
            } else {
                line = R"({"type":"progress","data":{"output":")" + filler + R"("},"uuid":"p)" + std::to_string(i) + "\"}\n";
            }
            out << line;
            written += line.size();
        }
    }
    ~Transcript() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        fs::remove_all(folder, ignored);
    }
};

// A field of /proc/self/status in kB.
long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        // The colon in the key keeps a longer field name with the same start from matching. strtol
        // then skips the blanks and stops before the unit; a field that is not found gives -1.
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

// Clears the peak resident size so that the next reading shows the peak from here on.
void resetPeak() {
    int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)!::write(fd, "5", 1);
        ::close(fd);
    }
}

void BM_TranscriptFirstRead(benchmark::State& state) {
    // Static, so the file is written once, before the timed loop, and removed when the process
    // exits.
    static Transcript transcript;
    const double size = static_cast<double>(fs::file_size(transcript.file));
    double worstPeak = 0;
    double readerSeconds = 0;
    double floorSeconds = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            // The inner block frees this file-sized buffer before the memory baseline is taken
            // below.
            std::string raw;
            raw.resize(static_cast<std::size_t>(size));
            int fd = ::open(transcript.file.c_str(), O_RDONLY | O_CLOEXEC);
            std::size_t done = 0;
            while (done < raw.size()) {
                // A read may return fewer bytes than asked for, so the loop goes on from done
                // until the buffer is full or a read gives end of file or an error.
                ssize_t got = ::read(fd, raw.data() + done, raw.size() - done);
                if (got <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(got);
            }
            ::close(fd);
            benchmark::DoNotOptimize(raw.data());
        }
        auto t1 = std::chrono::steady_clock::now();
        // Without this the peak would still include the raw buffer above, and the reader would be
        // charged for it.
        resetPeak();
        const long before = statusKB("VmRSS");
        TranscriptReader reader;
        auto update = reader.readNew(transcript.file);
        const long peak = statusKB("VmHWM");
        auto t2 = std::chrono::steady_clock::now();
        records = update.records.size();
        // Growth over the baseline, from kB to bytes, keeping the worst round. From 10,000 kB to a
        // peak of 70,000 kB is 61,440,000 bytes, about 1.17 times the file.
        worstPeak = std::max(worstPeak, static_cast<double>(peak - before) * 1024.0);
        floorSeconds += std::chrono::duration<double>(t1 - t0).count();
        readerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_x_file"] = worstPeak / size;
    // Printed beside peak_x_file for comparison; nothing here fails when the peak is higher.
    state.counters["goal_at_most"] = 1.25;
    // Both sums cover the same rounds, so their ratio needs no division by the round count.
    state.counters["time_x_raw_read"] = readerSeconds / floorSeconds;
}
// The time the library itself prints covers the raw read and the reader together; time_x_raw_read
// is what separates them.
BENCHMARK(BM_TranscriptFirstRead)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
