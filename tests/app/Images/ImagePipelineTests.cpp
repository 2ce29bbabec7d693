/*
 * Checks the image pipeline from request to answer, with the value types it rests on. A request
 * names a file version, a kind and a pixel size; the pipeline answers it from memory, or decodes
 * on worker threads, where a view can join a warm-up already under way. Hooks that park a decode
 * before it starts let the tests arrange cancelling, memory pressure and closing at a known
 * moment, and counters of decodes show what really ran. The later tests cover pruning and writing
 * of the thumbnail folder, and the rule that close() waits for running decodes.
 */
#include "app/Images/ImagePipeline.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.hpp"
#include "app/Images/RecentImages.hpp"
#include "app/Images/ThumbFolder.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/ImagesFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(PipelineImageRequest, IsTheFileVersionKindAndSizeWithAKeyOfItsOwn) {
    const FileStamp stamp{1700000000123456789ULL, 123456};
    PipelineImageRequest thumb("/p/.korvanta/sets/set-001/fox/icon.png", stamp, PipelineImageRequest::Kind::thumb, 256);
    PipelineImageRequest full("/p/.korvanta/sets/set-001/fox/icon.png", stamp, PipelineImageRequest::Kind::full, 256);
    // The key is path, modification time in nanoseconds, file size, then t or f for the kind with
    // the pixels, so a rewritten file gets a new key.
    EXPECT_EQ(thumb.cacheKey, "/p/.korvanta/sets/set-001/fox/icon.png|1700000000123456789|123456|t256");
    EXPECT_EQ(full.cacheKey, "/p/.korvanta/sets/set-001/fox/icon.png|1700000000123456789|123456|f256");
    EXPECT_NE(thumb, full);
    PipelineImageRequest keyless = thumb;
    keyless.cacheKey.clear();
    EXPECT_EQ(keyless, thumb) << "the key takes no part";
    // Equal requests must hash alike, or hash containers would miss them; so the hash leaves the
    // key out as well.
    EXPECT_EQ(std::hash<PipelineImageRequest>()(keyless), std::hash<PipelineImageRequest>()(thumb));
    EXPECT_NE(thumb, PipelineImageRequest(thumb.imageURL, stamp, PipelineImageRequest::Kind::thumb, 320));
    EXPECT_NE(thumb, PipelineImageRequest(thumb.imageURL, FileStamp{stamp.mtimeNS + 1, stamp.size},
                                          PipelineImageRequest::Kind::thumb, 256));

    Icon record;
    record.slug = "fox";
    IconSnapshot missing(record, "set-001", "/p", "/p/icon.png", std::nullopt);
    EXPECT_FALSE(PipelineImageRequest::thumb(missing, 256)) << "no image on disk, no request";
    EXPECT_FALSE(PipelineImageRequest::full(missing, 1254));
    IconSnapshot present(record, "set-001", "/p", "/p/icon.png", stamp);
    EXPECT_EQ(PipelineImageRequest::full(present, 1254)->cacheKey, "/p/icon.png|1700000000123456789|123456|f1254");
}

TEST(PipelineImageRequest, AsksForSixtyFourPixelSteps) {
    struct Case {
        double points, scale;
        int pixels;
    };
    // Points times scale is rounded up to a multiple of 64 and capped at 1254. 186 × 2 = 372 gives
    // 384, and 620 × 2 = 1240 would give 1280, so 1254. Zero, negative, NaN and infinite products
    // (1e300 × 1e300 overflows) fall back to 64.
    for (const Case& c : std::vector<Case>{{40, 1, 64},
                                           {40, 2, 128},
                                           {40, 3, 128},
                                           {64, 1, 64},
                                           {64.5, 1, 128},
                                           {186, 2, 384},
                                           {248, 1.5, 384},
                                           {600, 2, 1216},
                                           {620, 2, 1254},
                                           {0, 2, 64},
                                           {-5, 1, 64},
                                           {std::nan(""), 1, 64},
                                           {1e300, 1e300, 64}}) {
        EXPECT_EQ(PipelineImageRequest::pixelsFor(c.points, c.scale), c.pixels) << c.points << " × " << c.scale;
    }
}

TEST(RecentImages, KeepsTheThreeMostRecentlyUsed) {
    RecentImages recent(3);
    auto request = [](int index) {
        return PipelineImageRequest("/a/" + std::to_string(index) + ".png", FileStamp{1, 1},
                                    PipelineImageRequest::Kind::full, 1254);
    };
    // Each image is as wide as its number, so that a replaced image can be told by its width.
    for (int index = 1; index <= 3; ++index) {
        recent.insert(makeImageBox(QImage(index, index, QImage::Format_ARGB32_Premultiplied)), request(index));
    }
    ASSERT_TRUE(recent.image(request(1))) << "a lookup is a use";
    // After the lookup the order is 1, 3, 2, so the fourth entry pushes out 2, not the older 1. An
    // empty image takes a place like any other.
    recent.insert(makeImageBox(QImage()), request(4));
    EXPECT_EQ(recent.requests(), (std::vector<PipelineImageRequest>{request(4), request(1), request(3)}));
    // The same request again replaces the image and moves to the front; nothing is pushed out.
    recent.insert(makeImageBox(QImage(9, 9, QImage::Format_ARGB32_Premultiplied)), request(3));
    EXPECT_EQ(recent.requests(), (std::vector<PipelineImageRequest>{request(3), request(4), request(1)}));
    EXPECT_EQ(recent.image(request(3))->width(), 9);
    EXPECT_FALSE(recent.image(request(2)));
}

TEST(ImagePipelineMemory, TheThumbnailLimitFollowsTheWidestThumbnailAndNeverDrops) {
    struct Case {
        int pixels;
        std::uint64_t limit;
    };
    // Between a floor of 48 MiB and a ceiling of 150 MiB the limit equals 160 square thumbnails at
    // 4 bytes a pixel: 320 × 320 × 4 × 160 = 65,536,000. At 280 that makes 50,176,000, below the
    // floor; at 496 it makes 157,450,240, above the ceiling.
    for (const Case& c : std::vector<Case>{{64, 50'331'648},
                                           {280, 50'331'648},
                                           {320, 65'536'000},
                                           {384, 94'371'840},
                                           {448, 128'450'560},
                                           {496, 157'286'400},
                                           {1254, 157'286'400}}) {
        EXPECT_EQ(ImagePipeline::thumbCostFor(c.pixels), c.limit) << c.pixels;
    }
}

class ImagePipelineTest : public test::ImagesFixture {
protected:
    void SetUp() override {
        ImagesFixture::SetUp();
        // Real files of 512 × 512 pixels: larger than a 256 pixel thumbnail, which has to be
        // scaled down, and smaller than the 1254 of a full-size request.
        for (const char* slug : {"fox", "owl", "bat", "elk"}) {
            test::writePNG(render(slug), 512);
        }
    }
};

TEST_F(ImagePipelineTest, AnswersFromMemoryByFileVersionKindAndSize) {
    auto images = pipeline();
    const fs::path fox = render("fox");
    EXPECT_FALSE(images->cached(thumb(fox, 256)));
    ImageBox small = wait(*images, thumb(fox, 256));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(256, 256));
    EXPECT_EQ(images->cached(thumb(fox, 256)), small);
    EXPECT_FALSE(images->cached(thumb(fox, 320))) << "256 pixels do not answer 320";
    EXPECT_FALSE(images->cached(full(fox, 256))) << "a thumbnail is not a full-size image";

    ImageBox big = wait(*images, full(fox, 1254));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), QSize(512, 512)) << "smaller images keep their size";
    EXPECT_EQ(big->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(images->recentFull(), std::vector<PipelineImageRequest>{full(fox, 1254)});

    // A new version of the file misses every entry of the old one.
    test::writePNG(fox, 512, 512, Qt::blue);
    // The request is built again from the file, so it carries the new stamp.
    EXPECT_FALSE(images->cached(thumb(fox, 256)));
    ImageBox fresh = wait(*images, thumb(fox, 256));
    EXPECT_EQ(fresh->pixel(1, 1), qRgb(0, 0, 255));
    // The first thumbnail, the full-size image and the new version's thumbnail; the lookups in
    // between decoded nothing.
    EXPECT_EQ(decodes.count(fox), 3u);

    // A memory hit answers in place; a file that does not decode answers nothing, and again.
    bool inPlace = false;
    images->image(thumb(fox, 256), false, [&](ImageBox box) { inPlace = box == fresh; });
    // Checked straight after the call with no wait, so the callback must have run inside image().
    EXPECT_TRUE(inPlace);
    test::writeFile(render("broken"), "not a picture");
    EXPECT_FALSE(wait(*images, thumb(render("broken"), 256)));
    EXPECT_FALSE(wait(*images, full(render("broken"), 256)));
    EXPECT_EQ(decodes.count(render("broken")), 2u);
}

TEST_F(ImagePipelineTest, WidensTheThumbnailMemoryForTheWidestThumbnail) {
    auto images = pipeline();
    EXPECT_EQ(images->thumbCostLimit(), 50'331'648u);
    wait(*images, thumb(render("fox"), 320));
    EXPECT_EQ(images->thumbCostLimit(), 65'536'000u);
    // 512 pixels reach the 150 MiB ceiling, and the smaller thumbnail after it leaves both the
    // limit and the widest size as they are.
    wait(*images, thumb(render("fox"), 512));
    EXPECT_EQ(images->thumbCostLimit(), 157'286'400u);
    wait(*images, thumb(render("owl"), 256));
    EXPECT_EQ(images->thumbCostLimit(), 157'286'400u) << "never lowered";
    EXPECT_EQ(images->widestThumb(), 512);
}

TEST_F(ImagePipelineTest, AViewTakesOverTheWarmUpOfItsImageAndItDecodesOnce) {
    auto images = pipeline(true);
    const PipelineImageRequest fox = full(render("fox"), 1254);
    images->warm(thumb(render("fox"), 256));
    EXPECT_EQ(images->unfinished(), 0u) << "a thumbnail is not warmed";

    images->warm(fox);
    // The decode has reached the parking hook and stays there, so everything up to release()
    // happens while it is under way.
    ASSERT_TRUE(parking.waitHeld(1));
    images->warm(fox);
    EXPECT_EQ(images->unfinished(), 1u) << "the same image warming is kept";
    auto answer = ask(*images, fox);
    // Warming another image now no longer cancels the decode the view waits for.
    images->warm(full(render("owl"), 1254));
    parking.release();
    ASSERT_TRUE(answer->wait());
    ASSERT_TRUE(answer->box);
    // One decode served both the warm-up and the view.
    EXPECT_EQ(decodes.count(render("fox")), 1u);
    EXPECT_EQ(images->cached(fox), answer->box);
    ASSERT_TRUE(test::waitUntil([&] { return images->unfinished() == 0; }));
    EXPECT_EQ(decodes.count(render("owl")), 1u);

    // An image in memory is not warmed again.
    images->warm(fox);
    EXPECT_EQ(images->unfinished(), 0u);
    EXPECT_EQ(decodes.count(render("fox")), 1u);
}

TEST_F(ImagePipelineTest, ANewerWarmUpCancelsTheOlderOneBeforeItStarts) {
    auto images = pipeline(true);
    const fs::path bat = render("bat");
    // Only the bat is held, so the others would decode as soon as a worker is free for them.
    parking.setHolds([bat](const PipelineImageRequest& request) { return request.imageURL == bat; });
    // The warm-up worker is busy with the bat: the fox waits behind it and is replaced by the owl.
    images->warm(full(render("bat"), 1254));
    ASSERT_TRUE(parking.waitHeld(1));
    images->warm(full(render("fox"), 1254));
    images->warm(full(render("owl"), 1254));
    parking.release();
    ASSERT_TRUE(test::waitUntil([&] { return images->unfinished() == 0; }));
    EXPECT_EQ(decodes.count(render("fox")), 0u);
    EXPECT_EQ(decodes.count(render("owl")), 1u);
    // Newest first. The bat stays too: its decode was already running when the newer warm-ups
    // came, so it finished and was kept.
    EXPECT_EQ(images->recentFull(), (std::vector<PipelineImageRequest>{full(render("owl"), 1254), full(render("bat"), 1254)}));
}

TEST_F(ImagePipelineTest, MemoryPressureEmptiesTheCachesAndAWaitingCallerTriesOnceMore) {
    auto images = pipeline(true);
    ImageBox before = nullptr;
    // Lets the first two loads through to fill both caches, thumbnails and full-size images,
    // before decodes are held.
    parking.setHolds([](const PipelineImageRequest&) { return false; });
    before = wait(*images, thumb(render("bat"), 128));
    ASSERT_TRUE(before);
    wait(*images, full(render("bat"), 1254));
    // Four workers held by running decodes; the fifth request waits in the queue.
    parking.setHolds([](const PipelineImageRequest&) { return true; });
    std::vector<std::shared_ptr<Answer>> running;
    // Four sizes of one file are four different requests, so none joins another and each takes a
    // worker.
    for (int pixels : {64, 128, 192, 256}) {
        running.push_back(ask(*images, thumb(render("fox"), pixels)));
    }
    ASSERT_TRUE(parking.waitHeld(4));
    auto queued = ask(*images, thumb(render("owl"), 256));
    // The checks below follow without a wait, so the caches are empty once notify() returns.
    // Running decodes go on; the queued one is cancelled and tried again for its caller instead of
    // answering null.
    pressure->notify();
    EXPECT_FALSE(images->cached(thumb(render("bat"), 128)));
    EXPECT_TRUE(images->recentFull().empty());
    EXPECT_FALSE(queued->answered()) << "the cancelled decode is tried again";
    parking.release();
    for (const auto& answer : running) {
        ASSERT_TRUE(answer->wait());
        EXPECT_TRUE(answer->box) << "a decode already running delivers its image";
    }
    ASSERT_TRUE(queued->wait());
    ASSERT_TRUE(queued->box);
    // The cancelled attempt never reached the decoder, so only the second try counts.
    EXPECT_EQ(decodes.count(render("owl")), 1u);
    // Four sizes of the fox and the owl; the bat's thumbnail went with the memory pressure.
    EXPECT_EQ(images->thumbCount(), 5u);
    EXPECT_EQ(images->thumbCostLimit(), 50'331'648u) << "the limit stays";
}

TEST_F(ImagePipelineTest, ACallerThatCancelsGetsNoAnswer) {
    auto images = pipeline(true);
    // Held requests are those of 64 pixels: four of them fill the four workers, and the 512 pixel
    // request below has to queue.
    parking.setHolds([](const PipelineImageRequest& request) { return request.pixels == 64; });
    std::vector<std::shared_ptr<ImageTicket>> held;
    std::vector<std::shared_ptr<Answer>> heldAnswers;
    for (const char* slug : {"fox", "owl", "bat", "elk"}) {
        auto answer = std::make_shared<Answer>();
        heldAnswers.push_back(answer);
        held.push_back(images->image(thumb(render(slug), 64), false, answer->callback()));
    }
    ASSERT_TRUE(parking.waitHeld(4));
    // Cancelled while queued: the decode never runs.
    bool answered = false;
    auto queued = images->image(thumb(render("owl"), 512), false, [&](ImageBox) { answered = true; });
    queued->cancel();
    // Cancelled while running: no answer, but the image is kept.
    held[1]->cancel();
    parking.release();
    // Without the owl at index 1, whose caller cancelled; its callback must stay silent.
    for (std::size_t index : {0u, 2u, 3u}) {
        ASSERT_TRUE(heldAnswers[index]->wait());
    }
    ASSERT_TRUE(test::waitUntil([&] { return images->unfinished() == 0; }));
    EXPECT_FALSE(answered);
    EXPECT_FALSE(heldAnswers[1]->answered());
    EXPECT_TRUE(images->cached(thumb(render("owl"), 64)));
    for (const auto& request : parking.arrived()) {
        EXPECT_NE(request.pixels, 512) << "the cancelled decode did not run";
    }
}

TEST_F(ImagePipelineTest, NothingDecodesOnTheCallingThreadAndGUIAnswersComeBackOnIt) {
    test::AppFixture app;
    auto images = pipeline();
    QObject receiver;
    ImageBox landed;
    std::thread::id answeredOn;
    auto ticket = images->image(full(render("fox"), 1254), false, &receiver, [&](ImageBox box) {
        landed = box;
        answeredOn = std::this_thread::get_id();
    });
    // waitUntil runs the event loop, which delivers the answer on this thread; landed therefore
    // needs no lock.
    ASSERT_TRUE(test::waitUntil([&] { return landed != nullptr; }));
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    images->warm(full(render("owl"), 1254));
    wait(*images, thumb(render("bat"), 256));
    ASSERT_TRUE(test::waitUntil([&] { return images->unfinished() == 0; }));
    // Fox and owl at full size and the bat's thumbnail, one decode each.
    EXPECT_EQ(decodes.total(), 3u);
    EXPECT_FALSE(decodes.threads().contains(std::this_thread::get_id()));

    // A receiver that went, or a ticket cancelled before the answer came back, gets nothing.
    int late = 0;
    {
        QObject gone;
        // gone is destroyed at the end of this block, before its answer can be delivered: nothing
        // here runs the event loop.
        images->image(thumb(render("fox"), 64), false, &gone, [&](ImageBox) { ++late; });
    }
    auto cancelled = images->image(thumb(render("owl"), 64), false, &receiver, [&](ImageBox) { ++late; });
    // Answered on the worker; the hand-over waits in the GUI thread's queue, unprocessed.
    for (int tries = 0; tries < 20000 && !cancelled->isAnswered(); ++tries) {
        // Sleeps instead of pumping, because running the event loop would deliver the answer
        // before cancel() is called.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(cancelled->isAnswered());
    cancelled->cancel();
    // Gives a queued hand-over the chance to run, so that a zero count means something.
    test::pump(50);
    EXPECT_EQ(late, 0);
}

TEST_F(ImagePipelineTest, PrunesOnceAfterItsDelayAndNotWhenClosedBefore) {
    fs::path thumbs = store->stateRoot() / ".cache/thumbs";
    fs::create_directories(thumbs);
    test::writeFile(thumbs / "widths", "256\n");
    test::writeFile(thumbs / "0123456789ab.png", "stale");
    fs::last_write_time(thumbs / "0123456789ab.png", fs::file_time_type::clock::now() - std::chrono::hours(1));

    struct Pruned {
        std::mutex mutex;
        std::vector<bool> runs;
    };
    // Shared with the hook, which may run on another thread and still be called after the pipeline
    // is gone.
    auto pruned = std::make_shared<Pruned>();
    auto make = [&](std::chrono::milliseconds delay) {
        ImagePipeline::Options made = options(false);
        made.pruneDelay = delay;
        made.hooks.pruned = [pruned](bool ran) {
            std::lock_guard lock(pruned->mutex);
            pruned->runs.push_back(ran);
        };
        return ImagePipeline::make(store, std::move(made));
    };
    auto runs = [&] {
        std::lock_guard lock(pruned->mutex);
        return pruned->runs;
    };
    {
        // With a delay of an hour the prune cannot come due; closing ends the wait and the hook
        // reports false.
        auto closed = make(std::chrono::hours(1));
        closed->close();
    }
    ASSERT_TRUE(test::waitUntil([&] { return runs().size() == 1; }));
    EXPECT_EQ(runs(), std::vector<bool>{false});
    EXPECT_TRUE(fs::exists(thumbs / "0123456789ab.png"));

    auto open = make(std::chrono::milliseconds(10));
    ASSERT_TRUE(test::waitUntil([&] { return runs().size() == 2; }));
    EXPECT_EQ(runs(), (std::vector<bool>{false, true}));
    EXPECT_FALSE(fs::exists(thumbs / "0123456789ab.png"));
    // Only the stale thumbnail goes; the widths file stays.
    EXPECT_TRUE(fs::exists(thumbs / "widths"));
}

TEST_F(ImagePipelineTest, ALinkedCacheFolderLeavesItsTargetUntouched) {
    fs::path target = dir / "target";
    fs::create_directories(target / "thumbs");
    test::writeFile(target / "thumbs/0123456789ab.png", "someone's file");
    fs::last_write_time(target / "thumbs/0123456789ab.png", fs::file_time_type::clock::now() - std::chrono::hours(2));
    test::writeFile(target / "thumbs/.old.tmp", "someone's file");
    fs::last_write_time(target / "thumbs/.old.tmp", fs::file_time_type::clock::now() - std::chrono::hours(2));
    test::writeFile(target / "thumbs/widths", "256\n");
    // The whole .cache folder is a link here, so the thumbs folder seen through it belongs to
    // someone else.
    fs::create_directory_symlink(target, store->stateRoot() / ".cache");

    bool ran = false;
    std::mutex mutex;
    ImagePipeline::Options made = options(false);
    made.pruneDelay = std::chrono::milliseconds(10);
    made.hooks.pruned = [&](bool value) {
        std::lock_guard lock(mutex);
        ran = value;
    };
    auto images = ImagePipeline::make(store, std::move(made));
    // The link must not keep the image from being shown, only from being stored.
    EXPECT_TRUE(wait(*images, thumb(render("fox"), 256)));
    // Waits out queued writes, since a thumbnail written later would escape the listing below.
    ThumbWriter::shared().waitIdle();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return ran;
    }));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target / "thumbs")) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".old.tmp", "0123456789ab.png", "widths"}));
    EXPECT_EQ(test::readFile(target / "thumbs/widths"), "256\n");
    images->close();
}

// Closing a project while a decode runs (a warm-up of the icon just selected, a thumbnail a view
// waits for): close() returns only once the decode is done, so the members it uses (here the
// thumbnail writer the pipeline was given) and the process's image plug-ins may go after it.
TEST_F(ImagePipelineTest, ClosingWaitsForTheDecodeUnderWay) {
    struct Case {
        const char* name;
        bool warm;
    };
    for (const Case& c : {Case{"a warm-up", true}, Case{"a view's thumbnail", false}}) {
        SCOPED_TRACE(c.name);
        test::Parking held;
        test::Decodes seen;
        auto writer = std::make_unique<ThumbWriter>();
        ImagePipeline::Options made = options(false);
        // A writer of its own instead of the shared one, so that it can be destroyed right after
        // close().
        made.writer = writer.get();
        made.hooks.loading = [&held](const PipelineImageRequest& request) { held.arrive(request); };
        made.hooks.decoding = [&seen](const fs::path& file) { seen.record(file); };
        // The held decode goes on only once close() has nothing left to cancel and waits.
        made.hooks.closing = [&held] { held.release(); };
        auto images = ImagePipeline::make(store, std::move(made));
        if (c.warm) {
            images->warm(full(render("fox"), 1254));
        } else {
            // The answer is not kept; the decode goes on without it.
            ask(*images, thumb(render("fox"), 256));
        }
        ASSERT_TRUE(held.waitHeld(1));

        images->close();
        EXPECT_EQ(images->unfinished(), 0u);
        // No wait comes before this check, so a close() that returned early would show here.
        EXPECT_EQ(seen.count(render("fox")), 1u) << "the decode under way finished before close() returned";
        // The writer goes before the pipeline on purpose: after close() nothing may touch it any
        // more.
        writer.reset();
        images.reset();
    }
}

// The last holder of a pipeline can be one of its own decodes: its destructor then closes on that
// worker, which must not wait for itself.
TEST_F(ImagePipelineTest, APipelineLetGoByItsLastDecodeClosesOnThatWorker) {
    for (bool warm : {true, false}) {
        SCOPED_TRACE(warm ? "a warm-up" : "a view's thumbnail");
        test::Parking held;
        // Held by the pipeline's hooks only: gone once the pipeline is destroyed to the end.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> destroyed = token;
        ImagePipeline::Options made = options(false);
        made.hooks.loading = [&held, token](const PipelineImageRequest& request) { held.arrive(request); };
        // Leaves the hook's copy as the only owner. The options are then moved into the pipeline,
        // as a copy left in made would keep the token alive.
        token.reset();
        auto images = ImagePipeline::make(store, std::move(made));
        if (warm) {
            images->warm(full(render("owl"), 1254));
        } else {
            ask(*images, thumb(render("owl"), 256));
        }
        ASSERT_TRUE(held.waitHeld(1));
        // Lets go of the test's only reference while the decode is parked, so the last one is the
        // worker's.
        images.reset();
        EXPECT_FALSE(destroyed.expired()) << "the decode under way keeps its pipeline";
        held.release();
        // Expiry means that the destructor ran to its end on the worker; one waiting for its own
        // decode would never get there.
        EXPECT_TRUE(test::waitUntil([&] { return destroyed.expired(); }));
    }
}

TEST_F(ImagePipelineTest, AClosedPipelineAnswersNothingAndWritesNothingMore) {
    ThumbWriter writer;
    ImagePipeline::Options made = options(false);
    made.writer = &writer;
    auto images = ImagePipeline::make(store, std::move(made));
    std::mutex gate;
    gate.lock();
    // The job blocks on the gate held by this thread and keeps the writer busy, so the fox's
    // thumbnail write queues behind it.
    writer.enqueue([&gate] { std::lock_guard wait(gate); });
    ASSERT_TRUE(wait(*images, thumb(render("fox"), 256)));
    ASSERT_TRUE(test::waitUntil([&] { return images->unfinished() == 0; }));
    // Closed while the write is still queued. The gate opens only afterwards, so the write gets
    // its turn with the pipeline already closed.
    images->close();
    gate.unlock();
    writer.waitIdle();
    EXPECT_FALSE(fs::exists(store->stateRoot() / ".cache/thumbs")) << "queued writes of a closed project are dropped";
    EXPECT_FALSE(wait(*images, thumb(render("owl"), 256)));
    images->warm(full(render("owl"), 1254));
    EXPECT_EQ(images->unfinished(), 0u);
}

} // namespace
} // namespace korvanta::app
