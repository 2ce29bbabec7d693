// The image pipeline over 5,000 renders of 1024 pixels shown at 448: the cold pass (decode every
// render and write its thumbnail), then a fresh pipeline's pass from the disk thumbnails and the
// prune of the project, and the latency of a memory lookup (what the GUI thread does for every
// cell) while four decodes run. Reports the time per icon, the thumbnail writer's backlog and
// the lookup's latency.
//
// The renders are 16 generated pictures, hard-linked into 5,000 icon folders: every icon has its
// own path, hence its own thumbnail, and every decode reads and decodes a real 1024-pixel PNG.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "app/Images/ImagePipeline.hpp"
#include "app/Images/MemoryPressure.hpp"
#include "app/Images/ThumbFolder.hpp"
#include "app/Images/ThumbPruner.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "core/Store/ProjectStore.hpp"

namespace fs = std::filesystem;
using namespace korvanta;
using namespace korvanta::app;

namespace {

// Times the image pipeline against one temporary project that the benchmarks share, created on
// first use and deleted at exit. Each benchmark makes its own pipeline over the project's store,
// or calls the pruner directly, so thumbnails on disk carry over from one benchmark to the next.
// The load passes send every request at once and block until the last callback has counted itself.
// Pass times are set by hand, which keeps setup, the writer's draining and closing out of the
// reported time.
constexpr int iconCount = 5000;
constexpr int iconsPerSet = 100;
constexpr int pictures = 16;
constexpr int side = 1024;
constexpr int shownPixels = 448;

// Draws one render from its index alone. The base hue advances by 23 degrees, so indexes 0 to 15
// give sixteen different hues, 0 to 345, without wrapping.
QImage picture(int index) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; clearing it gives the area outside the rounded
    // square a transparent background.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, side, side);
    ground.setColorAt(0, QColor::fromHsv((index * 23) % 360, 180, 230));
    ground.setColorAt(1, QColor::fromHsv((index * 23 + 140) % 360, 200, 120));
    painter.setBrush(ground);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(64, 64, side - 128, side - 128), 180, 180);
    for (int ring = 0; ring < 6; ++ring) {
        painter.setBrush(QColor::fromHsv((index * 37 + ring * 50) % 360, 160, 255, 150));
        // Rings shrink as they move right: ring 0 has radius 120 at (300, 380), ring 5 has radius
        // 60 at (700, 560).
        painter.drawEllipse(QPointF(300 + ring * 80, 380 + (ring % 3) * 90), 120.0 - ring * 12, 120.0 - ring * 12);
    }
    return image;
}

// The project: 50 sets of 100 icons, each folder holding an icon.png.
class Workspace {
public:
    Workspace() {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/korvanta-images-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        store_ = std::make_shared<ProjectStore>(root_ / "project");
        store_->create();
        std::vector<fs::path> renders;
        for (int index = 0; index < pictures; ++index) {
            renders.push_back(root_ / ("render-" + std::to_string(index) + ".png"));
            picture(index).save(QString::fromStdString(renders.back().string()), "PNG");
        }
        for (int index = 0; index < iconCount; ++index) {
            char set[16];
            // Sets are numbered from 1: icon 99 is still in set-001, icon 100 starts set-002 and
            // icon 4999 ends set-050.
            std::snprintf(set, sizeof set, "set-%03d", 1 + index / iconsPerSet);
            fs::path icon = store_->iconImageURL(set, "icon-" + std::to_string(index));
            fs::create_directories(icon.parent_path());
            // The link must exist before the stamp is taken from it below. Hard links need one
            // file system, which holds because renders and project share the same root.
            fs::create_hard_link(renders[static_cast<std::size_t>(index % pictures)], icon);
            requests_.push_back(PipelineImageRequest(icon, *FileStamp::of(icon), PipelineImageRequest::Kind::thumb,
                                                     shownPixels));
        }
    }
    ~Workspace() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code error;
        fs::remove_all(root_, error);
    }

    const std::shared_ptr<ProjectStore>& store() const { return store_; }
    const std::vector<PipelineImageRequest>& requests() const { return requests_; }
    // Makes a new pipeline over the shared store. The optional hook receives the path of a file
    // being decoded, which lets a caller tell source renders from thumbnails.
    std::shared_ptr<ImagePipeline> pipeline(const std::function<void(const fs::path&)>& decoding = {}) const {
        ImagePipeline::Options options;
        // An hour is far longer than a pass, so the pipeline's own delayed prune stays out of the
        // measurements.
        options.pruneDelay = std::chrono::hours(1);
        options.pressure = MemoryPressure::manual();
        options.hooks.decoding = decoding;
        return ImagePipeline::make(store_, std::move(options));
    }

private:
    fs::path root_;
    std::shared_ptr<ProjectStore> store_;
    std::vector<PipelineImageRequest> requests_;
};

// The static local is built on the first call, which each benchmark makes before its timed loop,
// so generating the project is not measured.
Workspace& workspace() {
    static Workspace made;
    return made;
}

// Asks for every request at once and waits for every answer; the answers that carried an image.
struct Pass {
    std::mutex mutex;
    std::condition_variable done;
    int answered = 0;
    int images = 0;
    std::size_t largestBacklog = 0;
};

int loadAll(ImagePipeline& images, const std::vector<PipelineImageRequest>& requests, Pass& pass) {
    std::vector<std::shared_ptr<ImageTicket>> tickets;
    tickets.reserve(requests.size());
    for (const auto& request : requests) {
        // The mutex is not held while requests are made, so a callback may run on another thread
        // or directly inside this call without deadlocking.
        tickets.push_back(images.image(request, false, [&pass](ImageBox box) {
            std::size_t backlog = ThumbWriter::shared().backlog();
            std::lock_guard lock(pass.mutex);
            ++pass.answered;
            pass.images += box ? 1 : 0;
            pass.largestBacklog = std::max(pass.largestBacklog, backlog);
            // Notifying under the lock means the waiter cannot return and destroy the condition
            // variable before this call has finished with it.
            pass.done.notify_all();
        }));
    }
    std::unique_lock lock(pass.mutex);
    pass.done.wait(lock, [&] { return pass.answered == static_cast<int>(requests.size()); });
    return pass.images;
}

// Runs a single iteration because the pass leaves thumbnails on disk, and a second one would no
// longer be cold. The reported time ends at the last answer; the writer's remaining work goes into
// separate counters.
void BM_ColdDecodeAndWrite(benchmark::State& state) {
    Workspace& work = workspace();
    for (auto _ : state) {
        auto images = work.pipeline();
        Pass pass;
        // The writer is shared by the whole process and its drop count accumulates, so the pass
        // reports a difference.
        const std::size_t droppedBefore = ThumbWriter::shared().dropped();
        auto start = std::chrono::steady_clock::now();
        int loaded = loadAll(*images, work.requests(), pass);
        auto answered = std::chrono::steady_clock::now();
        // Read before waitIdle, which lets the queue drain.
        std::size_t backlogAtEnd = ThumbWriter::shared().backlog();
        ThumbWriter::shared().waitIdle();
        auto written = std::chrono::steady_clock::now();
        if (loaded != iconCount) {
            state.SkipWithError("not every render decoded");
        }
        state.SetIterationTime(std::chrono::duration<double>(answered - start).count());
        state.counters["per_icon_ms"] =
            std::chrono::duration<double, std::milli>(answered - start).count() / iconCount;
        state.counters["writer_backlog_max"] = static_cast<double>(pass.largestBacklog);
        state.counters["writes_dropped"] = static_cast<double>(ThumbWriter::shared().dropped() - droppedBefore);
        state.counters["writer_backlog_at_end"] = static_cast<double>(backlogAtEnd);
        state.counters["writer_drain_s"] = std::chrono::duration<double>(written - answered).count();
        // Counts from the start of the pass to the last write: 10 seconds in all would give 2 ms
        // per icon.
        state.counters["write_per_icon_ms"] =
            std::chrono::duration<double, std::milli>(written - start).count() / iconCount;
        images->close();
    }
}
BENCHMARK(BM_ColdDecodeAndWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_DiskHitsOfAFreshPipeline(benchmark::State& state) {
    Workspace& work = workspace();
    // Thumbnails the writer had no room for in the cold pass are written now, untimed.
    int fillRounds = 0;
    // Minus one marks that no round has run, since zero is a valid count.
    int firstColdDecodes = -1;
    // Each round loads everything through a new pipeline and stops once no source render was
    // decoded. If round 0 decodes 40 sources and round 1 none, fill_rounds is 1 and
    // cold_after_first_pass is 40. After ten rounds the measurement goes ahead regardless.
    for (; fillRounds < 10; ++fillRounds) {
        std::atomic<int> sources{0};
        auto images = work.pipeline([&sources](const fs::path& file) {
            if (file.filename() == "icon.png") {
                ++sources;
            }
        });
        Pass pass;
        loadAll(*images, work.requests(), pass);
        ThumbWriter::shared().waitIdle();
        images->close();
        if (firstColdDecodes < 0) {
            firstColdDecodes = sources.load();
        }
        if (sources.load() == 0) {
            break;
        }
    }
    for (auto _ : state) {
        // Atomic because the hook can run on decoding threads, and declared before the pipeline so
        // that it outlives the hook's reference.
        std::atomic<int> sources{0};
        auto images = work.pipeline([&sources](const fs::path& file) {
            if (file.filename() == "icon.png") {
                ++sources;
            }
        });
        Pass pass;
        auto start = std::chrono::steady_clock::now();
        int loaded = loadAll(*images, work.requests(), pass);
        auto answered = std::chrono::steady_clock::now();
        if (loaded != iconCount) {
            state.SkipWithError("not every thumbnail loaded");
        }
        state.SetIterationTime(std::chrono::duration<double>(answered - start).count());
        state.counters["per_icon_ms"] =
            std::chrono::duration<double, std::milli>(answered - start).count() / iconCount;
        // Zero here confirms that the timed pass was served without decoding a source render.
        state.counters["cold_decodes"] = sources.load();
        state.counters["cold_after_first_pass"] = firstColdDecodes;
        state.counters["fill_rounds"] = fillRounds;
        ThumbWriter::shared().waitIdle();
        images->close();
    }
}
BENCHMARK(BM_DiskHitsOfAFreshPipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PruneOfTheProject(benchmark::State& state) {
    Workspace& work = workspace();
    ThumbFolder folder(work.store()->stateRoot());
    // The trailing slash makes the prefix end at a folder boundary.
    const std::string prefix = work.store()->stateRoot().string() + "/";
    auto relative = [&prefix](const fs::path& file) { return ImagePipeline::relativeTo(prefix, file); };
    // The folder handle can be empty, in which case the count is zero.
    std::size_t before = folder.folder(false) ? folder.folder(false)->names().size() : 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Two remembered widths: 10,000 keys to retain, every thumbnail kept.
        ThumbPruner::prune(*work.store(), folder, {shownPixels, 256}, relative, [] { return true; });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    std::size_t after = folder.folder(false) ? folder.folder(false)->names().size() : 0;
    state.counters["files_before"] = static_cast<double>(before);
    state.counters["files_after"] = static_cast<double>(after);
    // Uses the last iteration's time only: 5 ms over 5,000 icons gives 1 µs per icon.
    state.counters["per_icon_us"] = seconds * 1e6 / iconCount;
}
BENCHMARK(BM_PruneOfTheProject)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the GUI thread pays for a cell's memory lookup while the workers decode.
void BM_CachedLatencyUnderDecodeLoad(benchmark::State& state) {
    Workspace& work = workspace();
    auto images = work.pipeline();
    const auto& requests = work.requests();
    // A screenful of thumbnails in memory.
    std::vector<PipelineImageRequest> shown(requests.begin(), requests.begin() + 60);
    Pass warm;
    // The warm-up finishes before the load is queued, so the 60 thumbnails need not compete with
    // the full-size decodes.
    loadAll(*images, shown, warm);
    // Full-size decodes keep the four workers busy meanwhile.
    std::vector<std::shared_ptr<ImageTicket>> load;
    // Indexes 100 to 399 do not overlap the 60 icons looked up, so the load never asks for the
    // same files.
    for (std::size_t index = 100; index < 400; ++index) {
        load.push_back(images->image(PipelineImageRequest(requests[index].imageURL, requests[index].stamp,
                                                          PipelineImageRequest::Kind::full, 1254),
                                     false, ImagePipeline::Done()));
    }
    std::size_t next = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        // If hits equals the iteration count, every lookup found its image in memory.
        hits += images->cached(shown[next]) ? 1 : 0;
        next = (next + 1) % shown.size();
    }
    state.counters["hits"] = static_cast<double>(hits);
    // Above zero, decodes were still outstanding when the loop ended; at zero, some lookups may
    // have run without load.
    state.counters["busy_workers_left"] = static_cast<double>(images->unfinished());
    // Cancels what is left of the 300 decodes before closing, as their results are not used.
    for (const auto& ticket : load) {
        ticket->cancel();
    }
    images->close();
}
BENCHMARK(BM_CachedLatencyUnderDecodeLoad)->Unit(benchmark::kNanosecond);

} // namespace
