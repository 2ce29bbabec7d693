#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/Images/ImageBox.hpp"
#include "app/Images/ImageQueue.hpp"
#include "app/Images/ImageTicket.hpp"
#include "app/Images/PipelineImageRequest.hpp"
#include "app/Images/RecentImages.hpp"
#include "app/Images/ThumbMemory.hpp"
#include "app/Images/Thumbnails.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class MemoryPressure;
class ThumbFolder;
class ThumbWidths;
class ThumbWriter;

// The one image loader and memory cache of an open project. Every view that shows an icon
// render, a build's render or a layer asks it for a decoded image at a pixel size through a
// PipelineImageRequest; nothing else decodes images for the views, and nothing decodes on the
// GUI thread.
//
// - Memory: thumbnails live in a cache bounded by cost (48 MiB, raised with the widest thumbnail
//   asked for up to 150 MiB, never lowered); the three most recently used full-size images in a
//   list of their own. Both are emptied when the system runs short of memory.
// - Decoding: four view workers and one warm-up worker. Thumbnails go through the disk
//   thumbnail cache (`.korvanta/.cache/thumbs`), full-size images are decoded from their file.
//   Speculative loads (`ahead`) and warm-ups run behind what a view waits for.
// - Warming: warm() decodes one full-size image ahead of need; a view asking for the same image
//   meanwhile takes over that decode (promoted) instead of decoding twice.
// - Pruning: five seconds after it is made, the pipeline prunes the stale disk thumbnails of its
//   project once (ThumbPruner).
//
// Thread-safe; made with make() and shared. Operations in flight keep it alive; close() (the
// project closes, and the destructor) cancels what has not started, drops thumbnail writes still
// queued, stops the prune and returns once no decode or prune of the pipeline runs any more, so
// nothing of it outlives the project (or the process). Results of a closed pipeline are empty.
class ImagePipeline : public std::enable_shared_from_this<ImagePipeline> {
public:
    // Points where tests watch and hold the pipeline.
    struct Hooks {
        // On a decode worker, before an operation loads its request (a test may block here).
        std::function<void(const PipelineImageRequest&)> loading;
        // Every file decoded (a source or a disk thumbnail), on the decoding thread.
        std::function<void(const std::filesystem::path&)> decoding;
        // The delayed prune ran (true) or found the pipeline gone or closed (false).
        std::function<void(bool ran)> pruned;
        // close() cancelled what had not started and now waits for what runs; on the closing
        // thread.
        std::function<void()> closing;
    };

    struct Options {
        std::chrono::milliseconds pruneDelay{5000};
        // Where memory pressure comes from; null: the system.
        std::shared_ptr<MemoryPressure> pressure;
        // The thumbnail writer; null: the application's shared one.
        ThumbWriter* writer = nullptr;
        Hooks hooks;
    };

    using Done = std::function<void(ImageBox)>;

    static constexpr std::uint64_t smallestThumbCost = 48ULL << 20;
    static constexpr std::uint64_t largestThumbCost = 150ULL << 20;
    static constexpr std::size_t recentFullImages = 3;
    static constexpr int viewWorkers = 4;

    static std::shared_ptr<ImagePipeline> make(std::shared_ptr<ProjectStore> store, Options options);
    static std::shared_ptr<ImagePipeline> make(std::shared_ptr<ProjectStore> store);
    ~ImagePipeline();
    ImagePipeline(const ImagePipeline&) = delete;
    ImagePipeline& operator=(const ImagePipeline&) = delete;

    // Loads an image. A memory hit answers at once, on this thread; otherwise a decode is queued
    // and `done` is called on the worker that finished it, with the image or null (the file is
    // missing or does not decode). `ahead` marks a speculative load that runs behind the others.
    // When memory pressure cancels the decode before it ran, it is tried once more. Requests in
    // flight are not merged (apart from a warm-up's take-over): the later of two equal ones
    // usually finds the earlier's image in memory.
    std::shared_ptr<ImageTicket> image(const PipelineImageRequest& request, bool ahead, Done done);
    // The same, answered on the GUI thread while `receiver` (a GUI-thread object) exists and the
    // ticket is not cancelled.
    std::shared_ptr<ImageTicket> image(const PipelineImageRequest& request, bool ahead, QObject* receiver,
                                       Done done);
    // Memory only: never starts a decode. A full-size hit counts as a use of that image.
    ImageBox cached(const PipelineImageRequest& request);
    // Starts (or keeps) the decode of one full-size image into memory; thumbnails and images in
    // memory are ignored. One warm-up at a time: the newest replaces (cancels) an older one.
    void warm(const PipelineImageRequest& request);

    // Closes the pipeline (see above). Called on one of the pipeline's own workers (its last
    // operation let it go), it does not wait for that worker.
    void close();
    bool isClosed() const { return closed_.load(); }

    // The path an image's thumbnail key names: relative to the state folder when inside it.
    std::string relativePath(const std::filesystem::path& file) const;
    // The same for a state folder prefix ("<state folder>/"); other paths stay whole.
    static std::string relativeTo(const std::string& prefix, const std::filesystem::path& file);
    // The thumbnail memory's cost limit for a widest thumbnail of `pixels`.
    static std::uint64_t thumbCostFor(int pixels);

    // What the pipeline holds (for tests, benchmarks and diagnostics).
    std::uint64_t thumbCostLimit() const { return thumbMemory_.limit(); }
    std::size_t thumbCount() const { return thumbMemory_.count(); }
    int widestThumb() const;
    std::vector<PipelineImageRequest> recentFull() const { return fullMemory_.requests(); }
    // Decodes queued or running (view and warm-up workers together).
    std::size_t unfinished() const { return queue_.unfinished() + warmQueue_.unfinished(); }
    ThumbFolder& folder() const { return *folder_; }

private:
    struct WarmLoad {
        PipelineImageRequest request;
        std::shared_ptr<ImageOperation> operation;
    };
    struct PruneGate {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
        // The prune's thread has not left yet.
        bool running = false;
    };

    ImagePipeline(std::shared_ptr<ProjectStore> store, Options options);
    void schedulePrune(std::shared_ptr<ProjectStore> store, std::chrono::milliseconds delay);

    ImageBox memoryHit(const PipelineImageRequest& request);
    ImageBox load(const PipelineImageRequest& request);
    void widen(int pixels);
    void drain();
    void enqueue(const std::shared_ptr<ImageTicket>& ticket, const PipelineImageRequest& request, bool ahead);
    void finished(const std::shared_ptr<ImageTicket>& ticket, const PipelineImageRequest& request, bool ahead,
                  ImageOperation& operation);
    static void answer(ImageTicket& ticket, ImageBox box);
    // The one hand-over of answers from the workers to the GUI thread.
    static void handOver(const QPointer<QObject>& receiver, std::shared_ptr<ImageTicket> ticket, const Done& done,
                         ImageBox box);
    std::shared_ptr<ImageTicket> start(std::shared_ptr<ImageTicket> ticket, const PipelineImageRequest& request,
                                       bool ahead);

    const std::string stateRootPrefix_;
    const Hooks hooks_;
    ThumbWriter& writer_;
    const std::shared_ptr<ThumbFolder> folder_;
    Thumbnails thumbs_;
    const std::shared_ptr<ThumbWidths> widths_;
    ThumbMemory thumbMemory_;
    RecentImages fullMemory_;
    mutable std::mutex widestMutex_;
    int widestThumb_ = 0;
    ImageQueue queue_;
    ImageQueue warmQueue_;
    std::mutex warmingMutex_;
    std::optional<WarmLoad> warming_;
    std::shared_ptr<void> pressure_;
    const std::shared_ptr<PruneGate> pruneGate_;
    std::atomic<bool> closed_{false};
};

} // namespace korvanta::app
