#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "TestSupport.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/ImageTicket.hpp"
#include "app/Images/MemoryPressure.hpp"
#include "app/Images/PipelineImageRequest.hpp"
#include "app/Images/ThumbWriter.hpp"
#include "core/Base/FileStamp.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::test {

// A PNG of one colour (a square unless told otherwise).
inline void writePNG(const std::filesystem::path& path, int width, int height = 0, QColor color = QColor(200, 60, 40)) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(width, height > 0 ? height : width, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
}

// Holds the decode workers whose request it is told to hold, until released; counts what
// arrived. Every wait gives up after a generous time so that a fault fails instead of hanging.
class Parking {
public:
    // Which requests arriving are held (all of them unless told).
    void setHolds(std::function<bool(const app::PipelineImageRequest&)> which) {
        std::lock_guard lock(mutex_);
        holds_ = std::move(which);
    }

    void arrive(const app::PipelineImageRequest& request) {
        std::unique_lock lock(mutex_);
        arrived_.push_back(request);
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
        if (!holds_(request)) {
            return;
        }
        ++held_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
        --held_;
    }
    // Lets every held worker go, and every later arrival pass, until told to hold again.
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Holds the arrivals from now on again (those already let go stay going).
    void hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool waitHeld(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ >= count; });
    }
    std::vector<app::PipelineImageRequest> arrived() const {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool(const app::PipelineImageRequest&)> holds_ = [](const app::PipelineImageRequest&) { return true; };
    std::vector<app::PipelineImageRequest> arrived_;
    std::set<std::thread::id> threads_;
    int held_ = 0;
    bool open_ = false;
};

// The files decoded, and on which threads.
class Decodes {
public:
    void record(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        files_.push_back(file);
        threads_.insert(std::this_thread::get_id());
    }
    std::size_t count(const std::filesystem::path& file) const {
        std::lock_guard lock(mutex_);
        std::size_t found = 0;
        for (const auto& each : files_) {
            found += each == file ? 1 : 0;
        }
        return found;
    }
    std::size_t total() const {
        std::lock_guard lock(mutex_);
        return files_.size();
    }
    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> files_;
    std::set<std::thread::id> threads_;
};

// A project with a state folder, and pipelines on it that report their decodes, can be held and
// take memory pressure from the test.
class ImagesFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store->create()); }
    // Decodes still queued keep a pipeline alive: each is closed and its workers are let finish,
    // so that none calls into the fixture once it is gone.
    void TearDown() override {
        parking.release();
        for (const auto& images : made) {
            images->close();
        }
        for (const auto& images : made) {
            for (int tries = 0; tries < 20000 && images->unfinished() > 0; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(images->unfinished(), 0u);
        }
        made.clear();
        app::ThumbWriter::shared().waitIdle();
    }

    std::filesystem::path render(const std::string& slug, const std::string& set = "set-001") const {
        return store->iconImageURL(set, slug);
    }
    // A render written as a PNG and its thumbnail or full-size request.
    app::PipelineImageRequest thumb(const std::filesystem::path& file, int pixels) const {
        return app::PipelineImageRequest(file, *FileStamp::of(file), app::PipelineImageRequest::Kind::thumb, pixels);
    }
    app::PipelineImageRequest full(const std::filesystem::path& file, int pixels) const {
        return app::PipelineImageRequest(file, *FileStamp::of(file), app::PipelineImageRequest::Kind::full, pixels);
    }

    app::ImagePipeline::Options options(bool parked) {
        app::ImagePipeline::Options made;
        made.pressure = pressure;
        made.pruneDelay = std::chrono::hours(1);
        made.hooks.decoding = [this](const std::filesystem::path& file) { decodes.record(file); };
        if (parked) {
            made.hooks.loading = [this](const app::PipelineImageRequest& request) { parking.arrive(request); };
        }
        return made;
    }
    // Kept until the test ends, after held workers were let go.
    std::shared_ptr<app::ImagePipeline> pipeline(bool parked = false) {
        made.push_back(app::ImagePipeline::make(store, options(parked)));
        return made.back();
    }

    // Waits for the answer of a load made off the GUI thread.
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        bool done = false;
        app::ImageBox box;
        std::thread::id thread;

        app::ImagePipeline::Done callback() {
            return [this](app::ImageBox image) {
                std::lock_guard lock(mutex);
                box = std::move(image);
                thread = std::this_thread::get_id();
                done = true;
                given.notify_all();
            };
        }
        bool wait() {
            std::unique_lock lock(mutex);
            return given.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
        }
        bool answered() {
            std::lock_guard lock(mutex);
            return done;
        }
    };
    // A load made off the GUI thread; its answer is kept by the fixture (it may come late).
    std::shared_ptr<Answer> ask(app::ImagePipeline& images, const app::PipelineImageRequest& request,
                                bool ahead = false) {
        auto answer = std::make_shared<Answer>();
        answers.push_back(answer);
        tickets.push_back(images.image(request, ahead, [answer](app::ImageBox box) { answer->callback()(std::move(box)); }));
        return answer;
    }
    app::ImageBox wait(app::ImagePipeline& images, const app::PipelineImageRequest& request, bool ahead = false) {
        auto answer = ask(images, request, ahead);
        EXPECT_TRUE(answer->wait());
        return answer->box;
    }

    TempDir dir;
    std::shared_ptr<ProjectStore> store = std::make_shared<ProjectStore>(dir.path() / "app");
    std::shared_ptr<app::MemoryPressure> pressure = app::MemoryPressure::manual();
    Parking parking;
    Decodes decodes;
    std::vector<std::shared_ptr<Answer>> answers;
    std::vector<std::shared_ptr<app::ImageTicket>> tickets;
    std::vector<std::shared_ptr<app::ImagePipeline>> made;
};

} // namespace korvanta::test
