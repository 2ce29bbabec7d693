// Processes writing one project at once, the way renders, refinements, fixes and the application's
// icon commands meet in it: 1, 8 and 48 writer processes, each running a mix of store changes,
// first with every change flushed to the disk and then with flushing off. Reported per process
// count: operations per second, the median and 99th percentile of one operation, the waits for the
// project lock (median, 99th percentile, longest), how long one operation holds it (median, 99th
// percentile), lock time-outs and other failures, flushes per operation, and what flushing costs:
// the unflushed throughput over the flushed one.
//
// Images are 64 KiB each (a render, its raw version and an original where the operation has one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/Base/DiskFlush.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Store/ProjectStore.hpp"

namespace fs = std::filesystem;
using namespace korvanta;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int sharedIcons = 16;
constexpr std::size_t imageBytes = 64 * 1024;

struct Sample {
    std::int64_t operationNS = 0;
    std::int64_t lockWaitNS = 0;
    std::int64_t lockHeldNS = 0;
    // 0 done, 1 lock time-out, 2 another failure (a refit that lost to another writer counts here).
    std::int32_t outcome = 0;
    std::int32_t flushes = 0;
};

void writeBytes(const fs::path& path, std::mt19937& random) {
    std::string bytes(imageBytes, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

ProjectStore::AddIconArguments iconArguments(const fs::path& scratch, const std::string& slug, std::mt19937& random,
                                             bool replace) {
    ProjectStore::AddIconArguments arguments;
    arguments.set = "set-001";
    arguments.slug = slug;
    arguments.title = "Icon " + slug;
    arguments.prompt = "A glass drop with a warm rim, seen from slightly above";
    arguments.by = "claude-code";
    arguments.generator = GeneratorInfo{"openai-images", "gpt-image"};
    arguments.image = scratch / (slug + "-image.png");
    arguments.raw = scratch / (slug + "-raw.png");
    writeBytes(arguments.image, random);
    writeBytes(*arguments.raw, random);
    if (!replace) {
        arguments.original = scratch / (slug + "-original.png");
        writeBytes(*arguments.original, random);
    } else {
        arguments.refs = {IconRef::iconRef("set-001", slug)};
    }
    arguments.imageInfo = ImageInfo{1024, 1024, true};
    arguments.replace = replace;
    arguments.created = StateCoding::now();
    return arguments;
}

// One writer process: `operations` changes of the shared project, their samples into `results`.
[[noreturn]] void writer(const fs::path& root, const fs::path& results, int index, int operations, bool flush,
                         int startPipe) {
    DiskFlush::setEnabled(flush);
    char go = 0;
    (void)::read(startPipe, &go, 1);
    std::mt19937 random(static_cast<unsigned>(index * 7919 + 17));
    fs::path scratch = root / "scratch" / std::to_string(index);
    fs::create_directories(scratch);
    ProjectStore store(root, 5.0);
    std::vector<std::string> mine;
    std::map<std::string, int> failures;
    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>(operations));
    for (int n = 0; n < operations; ++n) {
        const int pick = static_cast<int>(random() % 100);
        const std::string shared = "icon-" + std::to_string(random() % sharedIcons);
        // The caller's files are written before the store is asked, as a render writes them.
        std::optional<ProjectStore::AddIconArguments> adding;
        if (pick < 30) {
            adding = iconArguments(scratch, shared, random, true);
        } else if (pick < 45) {
            std::string slug = "w" + std::to_string(index) + "-" + std::to_string(n);
            adding = iconArguments(scratch, slug, random, false);
            mine.push_back(slug);
        }
        fs::path image = scratch / "refit-image.png";
        fs::path raw = scratch / "refit-raw.png";
        std::optional<FileStamp> stamp;
        if (pick >= 45 && pick < 60) {
            writeBytes(image, random);
            writeBytes(raw, random);
            try {
                stamp = store.readIcon("set-001", shared).stamp;
            } catch (const StoreError&) {
            }
        }
        const auto waitedBefore = store.lockWaited();
        const auto heldBefore = store.lockHeld();
        const auto flushesBefore = DiskFlush::count();
        const auto start = Clock::now();
        Sample sample;
        try {
            if (adding) {
                store.addIcon(*adding);
            } else if (pick < 60) {
                store.replaceImage("set-001", shared, image, raw, ImageInfo{1024, 1024, true}, stamp);
            } else if (pick < 75) {
                store.setFavorite("set-001", shared, random() % 2 == 0);
            } else if (pick < 85) {
                store.setArchived("set-001", shared, random() % 2 == 0);
            } else if (pick < 90) {
                auto copy = store.duplicateIcon("set-001", shared, StateCoding::now());
                mine.push_back(copy.icon.slug);
            } else if (!mine.empty()) {
                store.deleteIcon("set-001", mine.back());
                mine.pop_back();
            } else {
                store.setIconChat("set-001", shared, "claude", "session-" + std::to_string(n));
            }
        } catch (const StoreError& error) {
            sample.outcome = error.kind() == StoreError::Kind::lockTimeout ? 1 : 2;
            // The kind of failure, without the names and numbers that differ from one to the next.
            std::string what;
            for (char c : error.message().substr(0, error.message().find(" /"))) {
                if (std::isdigit(static_cast<unsigned char>(c))) {
                    if (what.empty() || what.back() != '#') {
                        what += '#';
                    }
                } else {
                    what += c;
                }
            }
            ++failures[what];
        }
        sample.operationNS = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        sample.lockWaitNS = (store.lockWaited() - waitedBefore).count();
        sample.lockHeldNS = (store.lockHeld() - heldBefore).count();
        sample.flushes = static_cast<std::int32_t>(DiskFlush::count() - flushesBefore);
        samples.push_back(sample);
    }
    std::ofstream out(results / std::to_string(index), std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    out.close();
    std::ofstream notes(results / (std::to_string(index) + ".failures"));
    for (const auto& [what, count] : failures) {
        notes << count << "\t" << what << "\n";
    }
    notes.close();
    ::_exit(0);
}

struct Run {
    double seconds = 0;
    std::vector<Sample> samples;
    std::map<std::string, int> failures;
};

fs::path makeProject() {
    char pattern[] = "/tmp/korvanta-writers-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    ProjectStore store(root);
    store.create();
    std::mt19937 random(1);
    fs::create_directories(root / "scratch" / "seed");
    for (int i = 0; i < sharedIcons; ++i) {
        store.addIcon(iconArguments(root / "scratch" / "seed", "icon-" + std::to_string(i), random, false));
    }
    return root;
}

Run runWriters(int processes, int operationsEach, bool flush) {
    fs::path root = makeProject();
    fs::path results = root / "results";
    fs::create_directories(results);
    int start[2];
    if (::pipe(start) != 0) {
        std::abort();
    }
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            writer(root, results, i, operationsEach, flush, start[0]);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    // Every writer starts at once.
    ::usleep(200000);
    const auto begin = Clock::now();
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (int i = 0; i < processes; ++i) {
        std::ifstream in(results / std::to_string(i), std::ios::binary);
        Sample sample;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
            run.samples.push_back(sample);
        }
        std::ifstream notes(results / (std::to_string(i) + ".failures"));
        int count = 0;
        std::string what;
        while (notes >> count && std::getline(notes >> std::ws, what)) {
            run.failures[what] += count;
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return run;
}

double percentile(std::vector<std::int64_t> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return static_cast<double>(values[at]) / 1e6;
}

void report(benchmark::State& state, const Run& run, const std::string& prefix) {
    std::vector<std::int64_t> operations;
    std::vector<std::int64_t> waits;
    std::vector<std::int64_t> holds;
    double timeouts = 0;
    double failures = 0;
    double flushes = 0;
    for (const auto& sample : run.samples) {
        operations.push_back(sample.operationNS);
        waits.push_back(sample.lockWaitNS);
        holds.push_back(sample.lockHeldNS);
        timeouts += sample.outcome == 1 ? 1 : 0;
        failures += sample.outcome == 2 ? 1 : 0;
        flushes += sample.flushes;
    }
    const double count = static_cast<double>(run.samples.size());
    for (const auto& [what, times] : run.failures) {
        std::fprintf(stderr, "%s%d writers: %d x %s\n", prefix.c_str(), static_cast<int>(state.range(0)), times,
                     what.c_str());
    }
    state.counters[prefix + "ops_per_s"] = count / run.seconds;
    state.counters[prefix + "op_p50_ms"] = percentile(operations, 0.5);
    state.counters[prefix + "op_p99_ms"] = percentile(operations, 0.99);
    state.counters[prefix + "wait_p50_ms"] = percentile(waits, 0.5);
    state.counters[prefix + "wait_p99_ms"] = percentile(waits, 0.99);
    state.counters[prefix + "wait_max_ms"] = percentile(waits, 1.0);
    state.counters[prefix + "held_p50_ms"] = percentile(holds, 0.5);
    state.counters[prefix + "held_p99_ms"] = percentile(holds, 0.99);
    state.counters[prefix + "timeouts"] = timeouts;
    state.counters[prefix + "failures"] = failures;
    state.counters[prefix + "flushes_per_op"] = count > 0 ? flushes / count : 0;
}

void BM_StoreWriters(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    const int operationsEach = std::max(40, 1200 / processes);
    for (auto _ : state) {
        Run unflushed = runWriters(processes, operationsEach, false);
        Run flushed = runWriters(processes, operationsEach, true);
        state.SetIterationTime(flushed.seconds);
        report(state, flushed, "");
        report(state, unflushed, "unflushed_");
        const double flushedRate = static_cast<double>(flushed.samples.size()) / flushed.seconds;
        const double unflushedRate = static_cast<double>(unflushed.samples.size()) / unflushed.seconds;
        // What flushing costs one operation: 1 means nothing, 2 twice the unflushed time.
        state.counters["flush_cost"] = unflushedRate / flushedRate;
    }
}
BENCHMARK(BM_StoreWriters)->Arg(1)->Arg(8)->Arg(48)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
