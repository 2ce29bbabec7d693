/*
 * Serves decoded images from two memories, one for full images and one for thumbnails, and decodes
 * on worker queues what they lack. A request becomes a ticket. A miss is wrapped in an operation
 * whose load() fills the memory and whose completion goes through finished() to answer(). Warm-ups
 * use a queue of their own and hand over no image, and a detached thread prunes thumbnail files
 * after a delay. close() stops all of this in a fixed order and waits for it.
 */
#include "app/Images/ImagePipeline.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include <QImageReader>

#include "app/Base/Perf.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Images/ImageOperation.hpp"
#include "app/Images/MemoryPressure.hpp"
#include "app/Images/ThumbFolder.hpp"
#include "app/Images/ThumbPruner.hpp"
#include "app/Images/ThumbWidths.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

std::string prefixOf(const fs::path& stateRoot) {
    std::string prefix = stateRoot.string();
    // The trailing slash makes the later prefix test respect folder borders: "/p/state/" does not
    // match "/p/state2/a.png", which "/p/state" would.
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    return prefix;
}

// Loads the system's image plugins, once per process. Qt loads every one of them (and the libraries
// they bring) the first time anything asks which image formats exist: the clipboard does when a
// text field's editing changes, which opening an icon does. Done on a worker ahead of the first
// open, it costs the open's frame nothing.
void loadImagePlugins() {
    static std::once_flag loaded;
    std::call_once(loaded, [] { QImageReader::supportedImageFormats(); });
}

} // namespace

ImagePipeline::ImagePipeline(std::shared_ptr<ProjectStore> store, Options options)
    : stateRootPrefix_(prefixOf(store->stateRoot())), hooks_(std::move(options.hooks)),
      writer_(options.writer != nullptr ? *options.writer : ThumbWriter::shared()),
      folder_(std::make_shared<ThumbFolder>(store->stateRoot())), thumbs_(folder_, writer_),
      widths_(std::make_shared<ThumbWidths>(folder_, writer_)), thumbMemory_(smallestThumbCost),
      fullMemory_(recentFullImages), queue_("Korvanta images", viewWorkers), warmQueue_("Korvanta warm images", 1),
      pruneGate_(std::make_shared<PruneGate>()) {
    thumbs_.decoding = hooks_.decoding;
}

std::shared_ptr<ImagePipeline> ImagePipeline::make(std::shared_ptr<ProjectStore> store) {
    return make(std::move(store), Options{});
}

std::shared_ptr<ImagePipeline> ImagePipeline::make(std::shared_ptr<ProjectStore> store, Options options) {
    std::shared_ptr<MemoryPressure> pressure = options.pressure ? options.pressure : MemoryPressure::system();
    // The pressure source and the delay are read before `options` is moved into the constructor.
    const std::chrono::milliseconds delay = options.pruneDelay;
    std::shared_ptr<ImagePipeline> pipeline(new ImagePipeline(store, std::move(options)));
    // The subscription holds a weak pointer, so waiting for memory pressure does not keep the
    // pipeline alive.
    std::weak_ptr<ImagePipeline> weak = pipeline;
    pipeline->pressure_ = pressure->subscribe([weak] {
        if (auto strong = weak.lock()) {
            strong->drain();
        }
    });
    // Has to follow construction: schedulePrune() uses weak_from_this(), which yields nothing
    // until a shared_ptr owns the object.
    pipeline->schedulePrune(std::move(store), delay);
    return pipeline;
}

ImagePipeline::~ImagePipeline() { close(); }

void ImagePipeline::close() {
    // Only the first call does the work. A later or concurrent call returns at once, even while
    // the first is still waiting.
    if (closed_.exchange(true)) {
        return;
    }
    folder_->close();
    {
        std::lock_guard lock(pruneGate_->mutex);
        // Set under the gate's mutex, so the prune thread cannot test the flag, miss the
        // notification and then sleep out its delay.
        pruneGate_->stopped = true;
    }
    pruneGate_->wake.notify_all();
    queue_.cancelAll();
    warmQueue_.cancelAll();
    if (hooks_.closing) {
        hooks_.closing();
    }
    // A decode still running uses the pipeline's members and the image plug-ins: it finishes
    // before the pipeline goes (a warm-up of a closing project used to run on into the
    // process's exit).
    queue_.shutdown();
    warmQueue_.shutdown();
    // Comes after the workers have ended, since a decode that was still running may have put its
    // image into memory.
    drain();
    std::unique_lock lock(pruneGate_->mutex);
    // Returns at once if the prune thread is already done. That thread clears `running` only after
    // the `pruned` hook returns, so the hook must not call close().
    pruneGate_->wake.wait(lock, [this] { return !pruneGate_->running; });
}

std::string ImagePipeline::relativePath(const fs::path& file) const { return relativeTo(stateRootPrefix_, file); }

// Static and given its prefix, so the prune thread can use it without a live pipeline. A file
// outside the prefix keeps its full path.
std::string ImagePipeline::relativeTo(const std::string& prefix, const fs::path& file) {
    std::string path = file.string();
    if (path.starts_with(prefix)) {
        return path.substr(prefix.size());
    }
    return path;
}

std::uint64_t ImagePipeline::thumbCostFor(int pixels) {
    const std::uint64_t side = static_cast<std::uint64_t>(std::max(pixels, 0));
    // Room for 160 square images at 4 bytes a pixel, held between the two limits: 256 pixels give
    // 256 * 256 * 4 * 160 = 41,943,040 before clamping. A negative size counts as 0 and ends at
    // the smallest limit.
    return std::clamp<std::uint64_t>(side * side * 4 * 160, smallestThumbCost, largestThumbCost);
}

int ImagePipeline::widestThumb() const {
    std::lock_guard lock(widestMutex_);
    return widestThumb_;
}

// Memory ---------------------------------------------------------------------------------------

ImageBox ImagePipeline::memoryHit(const PipelineImageRequest& request) {
    if (request.isFull()) {
        return fullMemory_.image(request);
    }
    return thumbMemory_.object(request.cacheKey);
}

ImageBox ImagePipeline::cached(const PipelineImageRequest& request) { return memoryHit(request); }

void ImagePipeline::widen(int pixels) {
    {
        std::lock_guard lock(widestMutex_);
        // The width only grows: after 128 and then 256, another 128 returns here and the memory
        // limit stays at the larger value.
        if (widestThumb_ >= pixels) {
            return;
        }
        widestThumb_ = pixels;
    }
    thumbMemory_.raiseLimit(thumbCostFor(pixels));
}

// Cancels queued loads, then empties both memories. Callers whose tickets are still wanted are not
// simply dropped: finished() gives each such ticket one more try unless the pipeline is closed.
void ImagePipeline::drain() {
    queue_.cancelAll();
    warmQueue_.cancelAll();
    {
        std::lock_guard lock(warmingMutex_);
        warming_.reset();
    }
    thumbMemory_.clear();
    fullMemory_.clear();
}

// Loading --------------------------------------------------------------------------------------

std::shared_ptr<ImageTicket> ImagePipeline::image(const PipelineImageRequest& request, bool ahead, Done done) {
    auto ticket = std::make_shared<ImageTicket>();
    ticket->done_ = std::move(done);
    return start(std::move(ticket), request, ahead);
}

std::shared_ptr<ImageTicket> ImagePipeline::image(const PipelineImageRequest& request, bool ahead,
                                                  QObject* receiver, Done done) {
    auto ticket = std::make_shared<ImageTicket>();
    // `done` runs here before the ticket is returned, so a caller must not rely on holding the
    // ticket yet. No lock is needed, as nobody else has seen the ticket.
    if (ImageBox box = memoryHit(request)) {
        // Already on the caller's (GUI) thread: answered in place.
        ticket->answered_ = true;
        if (done) {
            done(std::move(box));
        }
        return ticket;
    }
    // The callback is stored in the ticket itself, so a strong pointer inside it would form a
    // cycle.
    std::weak_ptr<ImageTicket> weak = ticket;
    QPointer<QObject> guard(receiver);
    ticket->done_ = [guard, weak, done = std::move(done)](ImageBox box) {
        if (auto strong = weak.lock()) {
            handOver(guard, std::move(strong), done, std::move(box));
        }
    };
    return start(std::move(ticket), request, ahead);
}

std::shared_ptr<ImageTicket> ImagePipeline::start(std::shared_ptr<ImageTicket> ticket,
                                                  const PipelineImageRequest& request, bool ahead) {
    if (ImageBox box = memoryHit(request)) {
        answer(*ticket, std::move(box));
        return ticket;
    }
    // A closed pipeline still answers, with a null image, so a caller is not left waiting.
    if (isClosed()) {
        answer(*ticket, nullptr);
        return ticket;
    }
    enqueue(ticket, request, ahead);
    return ticket;
}

void ImagePipeline::handOver(const QPointer<QObject>& receiver, std::shared_ptr<ImageTicket> ticket, const Done& done,
                             ImageBox box) {
    if (!done) {
        return;
    }
    AgentIO::deliver(receiver, [ticket = std::move(ticket), done, box = std::move(box)] {
        // Looked at again at the moment of delivery, because the ticket can be cancelled after
        // answer() has taken its callback.
        if (!ticket->isCancelled()) {
            done(box);
        }
    });
}

void ImagePipeline::answer(ImageTicket& ticket, ImageBox box) {
    Done done;
    {
        std::lock_guard lock(ticket.mutex_);
        if (ticket.cancelled_ || ticket.answered_) {
            return;
        }
        // Marking the ticket and taking the callback under one lock lets a single answer through.
        // The callback then runs unlocked, so it may use the ticket itself.
        ticket.answered_ = true;
        done = std::move(ticket.done_);
        ticket.done_ = nullptr;
    }
    if (done) {
        done(std::move(box));
    }
}

void ImagePipeline::enqueue(const std::shared_ptr<ImageTicket>& ticket, const PipelineImageRequest& request,
                            bool ahead) {
    auto self = shared_from_this();
    // The work holds the pipeline strongly, so the pipeline lives at least until the operation has
    // run or dropped it.
    auto operation = std::make_shared<ImageOperation>([self, request] { return self->load(request); });
    if (ahead) {
        operation->setPriority(ImageOperation::low);
        operation->setQuality(ImageOperation::Quality::utility);
    }
    if (request.isFull()) {
        // Taking over a warm-up of the same image: it is promoted and this decode waits for it
        // (and then finds its image in memory). A later warm-up no longer cancels it.
        std::shared_ptr<ImageOperation> warm;
        {
            std::lock_guard lock(warmingMutex_);
            if (warming_ && warming_->request == request) {
                warm = std::move(warming_->operation);
                warming_.reset();
            }
        }
        // A warm-up that has finished needs no wait: if it succeeded and its image is still held,
        // load() finds it in memory.
        if (warm && !warm->isFinished() && !warm->isCancelled()) {
            warm->setPriority(ImageOperation::high);
            warm->setQuality(ImageOperation::Quality::userInitiated);
            operation->addDependency(warm);
        }
    }
    // Set before the operation is queued, since a worker may finish it right after add().
    operation->setCompletion([self, ticket, request, ahead](ImageOperation& done) {
        self->finished(ticket, request, ahead, done);
    });
    bool cancelled = false;
    {
        std::lock_guard lock(ticket->mutex_);
        ticket->operation_ = operation;
        // Matters for a retry, when the caller already holds the ticket and may have cancelled it.
        // The operation is then cancelled before it is queued, and finished() ends without an
        // answer.
        cancelled = ticket->cancelled_;
    }
    if (cancelled) {
        operation->cancel();
    }
    queue_.add(operation);
}

void ImagePipeline::finished(const std::shared_ptr<ImageTicket>& ticket, const PipelineImageRequest& request,
                             bool ahead, ImageOperation& operation) {
    // The result is tested before any cancellation, so a load cancelled while running still
    // delivers the image it produced.
    if (ImageBox box = operation.result()) {
        answer(*ticket, std::move(box));
        return;
    }
    bool retry = false;
    {
        std::lock_guard lock(ticket->mutex_);
        if (ticket->cancelled_) {
            return;
        }
        // Cancelled by a drain, not by the caller: one more try.
        if (operation.isCancelled() && !ticket->retried_ && !isClosed()) {
            // Allows one retry per ticket: if a second drain cancels that one too, the ticket is
            // answered with null.
            ticket->retried_ = true;
            retry = true;
        }
    }
    // Done outside the lock above, because answer() and enqueue() lock the same ticket mutex.
    if (retry) {
        if (ImageBox box = memoryHit(request)) {
            answer(*ticket, std::move(box));
            return;
        }
        enqueue(ticket, request, ahead);
        return;
    }
    answer(*ticket, nullptr);
}

ImageBox ImagePipeline::load(const PipelineImageRequest& request) {
    if (hooks_.loading) {
        hooks_.loading(request);
    }
    // Checked again on the worker: while this load was queued, another load or the warm-up it
    // waited for may have stored the same image.
    if (ImageBox box = memoryHit(request)) {
        Perf::event("thumbLoad", "hit");
        return box;
    }
    if (request.isFull()) {
        const Perf::IntervalState interval = Perf::begin("fullDecode");
        if (hooks_.decoding) {
            hooks_.decoding(request.imageURL);
        }
        QImage decoded = Thumbnails::thumbnail(request.imageURL, request.pixels);
        // A failed decode is not remembered, so the next request for the image tries again. The
        // interval has to be ended on this path as well.
        if (decoded.isNull()) {
            Perf::end("fullDecode", interval);
            return nullptr;
        }
        QImage drawn = Thumbnails::drawable(decoded);
        Perf::end("fullDecode", interval);
        if (drawn.isNull()) {
            return nullptr;
        }
        ImageBox box = makeImageBox(std::move(drawn));
        fullMemory_.insert(box, request);
        return box;
    }
    // The memory limit is raised before the image is inserted, so the first thumbnails of a larger
    // size are already measured against the larger limit.
    widen(request.pixels);
    widths_->note(request.pixels);
    QImage image = thumbs_.image(request.imageURL, relativePath(request.imageURL), request.stamp, request.pixels);
    if (image.isNull()) {
        return nullptr;
    }
    // The cost is taken first, as the next line moves the image away.
    const std::uint64_t cost = ThumbMemory::costOf(image);
    ImageBox box = makeImageBox(std::move(image));
    thumbMemory_.insert(request.cacheKey, box, cost);
    return box;
}

void ImagePipeline::warm(const PipelineImageRequest& request) {
    if (!request.isFull() || isClosed() || cached(request)) {
        return;
    }
    auto self = shared_from_this();
    auto operation = std::make_shared<ImageOperation>([self, request] {
        Perf::event("warmDecode");
        loadImagePlugins();
        self->load(request);
        // The image reaches others only through the full-image memory that load() fills; the
        // operation's own result stays empty.
        return ImageBox();
    });
    operation->setPriority(ImageOperation::low);
    operation->setQuality(ImageOperation::Quality::utility);
    std::shared_ptr<ImageOperation> previous;
    {
        std::lock_guard lock(warmingMutex_);
        // A repeated warm-up of the same image leaves the pending one in place. One that has
        // finished or was cancelled is replaced, for example after its image has left memory.
        if (warming_ && warming_->request == request && !warming_->operation->isFinished() &&
            !warming_->operation->isCancelled()) {
            return;
        }
        if (warming_) {
            previous = std::move(warming_->operation);
        }
        warming_ = WarmLoad{request, operation};
    }
    if (previous) {
        // At most one warm-up is kept as current, so moving quickly through images does not pile
        // them up. The cancel waits until warmingMutex_ is free, which keeps that lock out of the
        // queue's code.
        previous->cancel();
    }
    warmQueue_.add(operation);
}

// Pruning --------------------------------------------------------------------------------------

void ImagePipeline::schedulePrune(std::shared_ptr<ProjectStore> store, std::chrono::milliseconds delay) {
    std::weak_ptr<ImagePipeline> weak = weak_from_this();
    {
        std::lock_guard lock(pruneGate_->mutex);
        // Set before the thread exists, so a close() that follows immediately already knows it has
        // to wait.
        pruneGate_->running = true;
    }
    // The thread owns copies and shared pointers of what it needs and only a weak pointer to the
    // pipeline, so the delay does not prolong the pipeline's life.
    std::thread([weak, gate = pruneGate_, store = std::move(store), folder = folder_, widths = widths_,
                 prefix = stateRootPrefix_, pruned = hooks_.pruned, delay]() mutable {
        auto alive = [&] {
            std::lock_guard lock(gate->mutex);
            return !gate->stopped && !weak.expired();
        };
        {
            std::unique_lock lock(gate->mutex);
            // Sleeps for the delay but wakes early when close() sets `stopped`; the predicate also
            // covers spurious wake-ups.
            gate->wake.wait_for(lock, delay, [&] { return gate->stopped; });
        }
        const bool ran = alive();
        if (ran) {
            Perf::tick(Perf::Tick::prune);
            // Joins the widths noted in this run with those recorded in the folder: {128, 256} and
            // {256, 512} give {128, 256, 512}.
            std::set<int> all = widths->seen();
            for (int width : ThumbWidths::read(*folder)) {
                all.insert(width);
            }
            auto relative = [&prefix](const fs::path& file) { return relativeTo(prefix, file); };
            // `alive` is handed on so that pruning can check for a closing pipeline while it
            // works.
            ThumbPruner::prune(*store, *folder, all, relative, alive);
        }
        if (pruned) {
            // Called even when no pruning took place. True means that pruning was started, not
            // that it got through every file.
            pruned(ran);
        }
        // Done with the project: close() may return.
        store.reset();
        folder.reset();
        widths.reset();
        pruned = nullptr;
        {
            std::lock_guard lock(gate->mutex);
            gate->running = false;
        }
        // The thread is detached, so `running` takes the place of a join. Its own shared pointer
        // keeps the gate valid here, even if close() has returned and the pipeline is gone.
        gate->wake.notify_all();
    }).detach();
}

} // namespace korvanta::app
