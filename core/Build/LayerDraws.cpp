/*
 * Draws the images a layer plan calls for, several at a time, and reuses earlier ones whose cache
 * key still matches. items() turns the plan into a list, and draw() splits it into two waves,
 * because an image made from another one has to wait for it. Within a wave, worker threads take
 * indexes from a shared counter, draw into private folders and record finished images under one
 * lock. A stop request or spent budget leaves the remaining images for a later call, while an
 * error is rethrown once the threads have ended.
 */
#include "core/Build/LayerDraws.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UUID.hpp"
#include "core/Build/FileDigest.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/RenderBudget.hpp"
#include "core/Generator/RenderNormalizer.hpp"
#include "core/Generator/TransparencyFix.hpp"
#include "core/Image/ImageProbe.hpp"
#include "core/Layers/LayerPrompts.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& file) {
    int error = 0;
    auto bytes = FileBytes::read(file, &error);
    if (!bytes) {
        throw StoreError::io("Cannot read " + file.string() + StoreError::errnoSuffix(error));
    }
    return std::move(*bytes);
}

// Rounds to whole seconds: 12.6 gives "13 s".
std::string seconds(double value) { return std::to_string(static_cast<long long>(std::lround(value))) + " s"; }

// A private work folder inside layers/, removed when the draw ends.
struct WorkFolder {
    fs::path path;
    // The random part of the name keeps draws of the same item apart. If creation fails the
    // constructor throws, and the destructor does not run for this object.
    explicit WorkFolder(const fs::path& layers, const std::string& name)
        : path(layers / ("." + name + ".draw-" + UUID::make().substr(0, 8))) {
        std::error_code error;
        fs::create_directories(path, error);
        if (error) {
            throw StoreError::io("Cannot create " + path.string() + ": " + ErrorText::of(error));
        }
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// What the draw of several images shares between its threads.
struct Run {
    // The first four members are references, so what they refer to must outlive the run. draw()
    // keeps its own settings copy on the stack, and drawWave joins its threads before returning.
    // The members are filled by position in draw(), so their order must stay in step with that
    // list.
    const fs::path& folder;
    const std::vector<LayerDraws::Item>& items;
    const LayerDraws::Settings& settings;
    const std::string& label;
    // Guards the members below it while workers run. It is not recursive, so a thread that holds
    // it must not call ensureGenerator.
    std::mutex lock;
    std::unique_ptr<ImageGenerator> generator;
    nlohmann::json cache;
    // The first error of a worker, rethrown by draw(). halted instead marks an orderly end without
    // an error, after which undrawn items are reported as left.
    std::exception_ptr failure;
    bool halted = false;
    std::size_t finished = 0;
    LayerDraws::Outcome outcome;

    // The generator is made on first use, so a call that finds everything in the cache needs none
    // configured. It is set once and then kept, so the returned reference stays good after the
    // lock is released. Workers share it and call run() on it without the lock, so it has to bear
    // parallel calls.
    ImageGenerator& ensureGenerator() {
        std::lock_guard guard(lock);
        if (!generator) {
            generator = settings.generator();
            if (!generator) {
                throw ImageFailure::unavailable("No image generator is configured");
            }
        }
        return *generator;
    }

    // Called by workers without the lock, so the callback may be entered from several threads at
    // once.
    void note(const std::string& line) const {
        if (settings.note) {
            settings.note(line);
        }
    }

    double now() const { return settings.clock(); }

    // The time-out the next image gets, or nothing when the budget cannot hold another one.
    std::optional<double> nextTimeout() const {
        if (!settings.deadline) {
            return settings.timeout;
        }
        // With the deadline at 1000, the clock at 700 and a reserve of 100, 200 s are available. A
        // time-out of 300 is then cut to 200. At 860 just 40 s remain, and with a minimum of 60 no
        // further image is started.
        const double available = *settings.deadline - now() - settings.reserve;
        // A time-out shorter than the minimum lowers the bar, so that short images can still
        // start: a time-out of 30 with a minimum of 60 needs 30 s.
        const double least = std::min(settings.minimumSeconds, settings.timeout);
        if (available < least) {
            return std::nullopt;
        }
        return std::min(settings.timeout, available);
    }
};

// Rewrites the whole cache file. The worker calls it with the lock held, so the JSON does not
// change while it is dumped and two writes cannot overlap.
void writeCache(const fs::path& folder, const nlohmann::json& cache) {
    AtomicFile::write(cache.dump(2) + "\n", folder / "layers" / LayerDraws::cacheName);
}

// Draws one image into its work folder and puts the finished render in place.
nlohmann::json drawOne(Run& run, const LayerDraws::Item& item, double timeout) {
    ImageGenerator& generator = run.ensureGenerator();
    const fs::path layers = run.folder / "layers";
    WorkFolder work(layers, item.name);
    ImageRequest request;
    request.prompt = item.prompt;
    request.refs = {item.reference};
    request.count = 1;
    request.model = run.settings.model;
    request.effort = run.settings.effort;
    request.timeout = timeout;
    if (run.settings.deadline) {
        // Retries of the request end with the budget too (what is kept for the later stages aside).
        const double left = *run.settings.deadline - run.now() - run.settings.reserve;
        request.deadline = RenderBudget::Clock::now() + std::chrono::duration_cast<RenderBudget::Clock::duration>(
                                                            std::chrono::duration<double>(std::max(0.0, left)));
    }
    request.outputDir = work.path / "out";
    request.background = item.background;
    const double started = run.now();
    ImageResult result = generator.run(request);
    if (result.images.empty()) {
        throw ImageFailure::noImage("No image came back for " + item.name);
    }
    const fs::path rendered = work.path / "render.png";
    // The render is brought to the common form in the work folder first. The final path is touched
    // only when every later step has succeeded, so a failed draw leaves an earlier drawn file as
    // it was.
    RenderNormalizer::write(readBytes(result.images.front()), rendered, LayerDraws::side);
    fs::path finished = rendered;
    std::string model = result.model;
    if (item.background == ImageRequest::Background::transparent) {
        // A clear layer must come back transparent: one paid edit where the model can, then the cut-out.
        auto probe = ImageProbe::read(rendered);
        if (probe && !probe->isTransparent) {
            int attemptNumber = 0;
            auto render = [&](const ImageRequest& edit, std::int64_t attempt) {
                ImageRequest copy = edit;
                // Each attempt has its own output folder and file, so a later one does not
                // overwrite what an earlier one returned.
                copy.outputDir = work.path / ("fix-" + std::to_string(attempt));
                ImageResult fixed = generator.run(copy);
                if (fixed.images.empty()) {
                    throw ImageFailure::noImage("No image came back for " + item.name);
                }
                const fs::path file = work.path / ("fix-" + std::to_string(attempt) + ".png");
                RenderNormalizer::write(readBytes(fixed.images.front()), file, LayerDraws::side);
                return TransparencyFix::Render{file, fixed.model};
            };
            auto onAttempt = [&](const TransparencyFix::Attempt& attempt) {
                ++attemptNumber;
                run.note("NOTE: build " + run.label + ": " + item.name + " transparency attempt " +
                         std::to_string(attempt.number) + (attempt.isTransparent() ? " made it transparent" : " left it opaque"));
            };
            TransparencyFix::Outcome outcome =
                TransparencyFix::run(rendered, *probe, request, 1, work.path / "cutout.png",
                                     generator.drawsTransparency(run.settings.model), render, onAttempt);
            // Tested before the general failure, so that a reached limit is reported as such and
            // not as an image that stayed opaque.
            if (outcome.limit) {
                throw ImageFailure::limitReached(*outcome.limit);
            }
            if (!outcome.isFixed()) {
                throw ImageFailure::noImage("The clear layer " + item.name +
                                            " came back opaque and could not be made transparent");
            }
            finished = outcome.image;
            // An edit may have been made by another model than the first render. The cache entry
            // then names the one that made the final image.
            if (outcome.fixModel) {
                model = *outcome.fixModel;
            }
        }
    }
    // The image is put in place before the entry is returned, and the worker stores that entry
    // afterwards. A draw that fails on the way therefore adds no cache entry for an image that was
    // not written.
    AtomicFile::write(readBytes(finished), LayerDraws::drawnFile(run.folder, item.name));
    // The entry is the cache key plus facts about the draw. The added fields are not part of the
    // key, so they play no part in later matching.
    nlohmann::json entry = LayerDraws::key(item, run.settings);
    entry["tool"] = generator.tool();
    entry["drawnModel"] = model;
    // Keeps one decimal: 12.34 becomes 123.4, is rounded to 123 and stored as 12.3.
    entry["seconds"] = std::round((run.now() - started) * 10) / 10;
    return entry;
}

// Asks that each field of the key be present and equal, and ignores further fields of the entry. A
// field newly added to the key thus makes older entries fail and their images be drawn again.
bool matches(const nlohmann::json& entry, const nlohmann::json& key) {
    if (!entry.is_object()) {
        return false;
    }
    for (const auto& [name, value] : key.items()) {
        if (!entry.contains(name) || entry.at(name) != value) {
            return false;
        }
    }
    return true;
}

// Joins tool and model with a space and leaves out a part that is missing or not a string, so the
// result may be empty.
std::string engineOf(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return "";
    }
    const auto text = [&](const char* name) {
        auto it = entry.find(name);
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string engine = text("tool");
    const std::string model = text("drawnModel");
    if (!model.empty()) {
        engine += (engine.empty() ? "" : " ") + model;
    }
    return engine;
}

// Draws the items of one wave (items whose references are ready), up to `parallel` at once.
void drawWave(Run& run, const std::vector<std::size_t>& wave) {
    // The position in the wave, shared by the workers and changed only under the run's lock, so no
    // index is handed out twice.
    std::size_t next = 0;
    auto worker = [&] {
        while (true) {
            std::size_t index = 0;
            double timeout = 0;
            {
                std::lock_guard guard(run.lock);
                // Once the run has halted or failed no new image is started, but those under way
                // in other threads finish and are cached.
                if (run.halted || run.failure || next >= wave.size()) {
                    return;
                }
                if (run.settings.stop && run.settings.stop->load()) {
                    run.halted = true;
                    return;
                }
                // The budget is asked under the same lock that hands out the index, right before
                // the draw, so the time-out reflects the time left at that moment.
                auto allowed = run.nextTimeout();
                if (!allowed) {
                    run.halted = true;
                    return;
                }
                timeout = *allowed;
                index = wave[next++];
            }
            const LayerDraws::Item& item = run.items[index];
            try {
                const double started = run.now();
                nlohmann::json entry = drawOne(run, item, timeout);
                std::size_t finished = 0;
                {
                    std::lock_guard guard(run.lock);
                    // The cache is saved after each image rather than at the end, so finished
                    // images are kept even when a later one fails.
                    run.cache[item.name] = entry;
                    writeCache(run.folder, run.cache);
                    run.outcome.drawn.push_back(item.name);
                    finished = ++run.finished;
                }
                // The count is taken under the lock, but the note and the onImage callback run
                // outside it, so a slow callback does not hold up the other workers.
                run.note("NOTE: build " + run.label + ": draw " + std::to_string(finished) + "/" +
                         std::to_string(run.items.size()) + " " + item.name + " (" + seconds(run.now() - started) + ")");
                if (run.settings.onImage) {
                    run.settings.onImage();
                }
            } catch (const RenderBudget::Spent&) {
                // The budget ran out during this image: it is left for the next call.
                std::lock_guard guard(run.lock);
                run.halted = true;
                return;
            } catch (...) {
                std::lock_guard guard(run.lock);
                if (!run.failure) {
                    run.failure = std::current_exception();
                }
                return;
            }
        }
    };
    // Parallel 4 with 3 images gives 3 threads, and parallel 0 still gives 1. An empty wave also
    // gives 1, whose worker returns at once.
    const int threads = std::max(1, std::min<int>(run.settings.parallel, static_cast<int>(wave.size())));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is itself one of the workers.
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : pool) {
        thread.join();
    }
}

} // namespace

fs::path LayerDraws::drawnFile(const fs::path& folder, const std::string& name) {
    return folder / "layers" / (name + ".drawn.png");
}

// The names tie this list to LayerAssembly, which reads the same files back by name, including the
// "-dark" suffix. They are also the cache's keys, so two items with one name would share a file
// and an entry.
std::vector<LayerDraws::Item> LayerDraws::items(const LayerPlan& plan, const fs::path& folder) {
    const fs::path reference = folder / "src" / "reference.png";
    std::vector<Item> list;
    list.push_back({"ground", LayerPrompts::ground(plan), reference, ImageRequest::Background::opaque, std::nullopt});
    if (auto darkGround = LayerPrompts::darkGround(plan)) {
        // Made from the drawn ground and not from the common reference, which is why it carries
        // "ground" as the item to wait for.
        list.push_back({"ground-dark", *darkGround, drawnFile(folder, "ground"), ImageRequest::Background::opaque,
                        std::string("ground")});
    }
    for (const LayerPlan::Layer& layer : plan.layers) {
        const auto background = layer.key == LayerPlan::Key::clear ? ImageRequest::Background::transparent
                                                                  : ImageRequest::Background::opaque;
        list.push_back({layer.name, LayerPrompts::layer(plan, layer), reference, background, std::nullopt});
        if (layer.dark && layer.dark->kind == LayerPlan::Layer::DarkCopy::Kind::draw) {
            // Uses the common reference like its light layer, so both can be drawn in the same
            // wave. It takes the light layer's background too, as it is later unkeyed in the same
            // way.
            list.push_back({layer.name + "-dark", LayerPrompts::layerDark(plan, layer, layer.dark->text), reference,
                            background, std::nullopt});
        }
    }
    return list;
}

// Holds hashes of the prompt and of the reference file's content, so a changed reference under the
// same path makes the entry stale. The reference must exist by the time this is called. A model
// that is not set is stored as an empty string.
nlohmann::json LayerDraws::key(const Item& item, const Settings& settings) {
    return {{"prompt", sha256HexOf(item.prompt)},
            {"version", std::string(LayerPrompts::version)},
            {"provider", settings.provider},
            {"model", settings.model.value_or("")},
            {"reference", sha256Hex(item.reference)},
            {"background", ImageRequest::rawValue(item.background)}};
}

nlohmann::json LayerDraws::readCache(const fs::path& folder) {
    auto bytes = FileBytes::readRegular(folder / "layers" / cacheName);
    if (!bytes) {
        return nlohmann::json::object();
    }
    // Parsing without exceptions turns broken text into a discarded value, which is not an object.
    // A damaged cache thus counts as empty and costs redraws, not a failure.
    nlohmann::json cache = nlohmann::json::parse(*bytes, nullptr, false);
    return cache.is_object() ? cache : nlohmann::json::object();
}

LayerDraws::Outcome LayerDraws::draw(const fs::path& folder, const std::vector<Item>& items, const Settings& given,
                                     const std::string& label) {
    Settings settings = given;
    // The copy exists so that a missing clock can be filled in. A caller that leaves the clock out
    // and sets a deadline has to give it in seconds of the steady clock.
    if (!settings.clock) {
        settings.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    std::error_code error;
    fs::create_directories(folder / "layers", error);
    if (error) {
        throw StoreError::io("Cannot create " + (folder / "layers").string() + ": " + ErrorText::of(error));
    }
    Run run{folder, items, settings, label, {}, {}, readCache(folder), {}, false, 0, {}};
    run.outcome.total = items.size();

    // Waves: items whose reference is ready, then the ones drawn after another.
    std::vector<std::size_t> waves[2];
    for (std::size_t i = 0; i < items.size(); ++i) {
        // There are just two waves, so an item that waits for another must wait for one of the
        // first wave.
        waves[items[i].after ? 1 : 0].push_back(i);
    }
    // The cache test belongs inside this loop: the key of a second-wave item hashes the image
    // drawn in the first wave, so it can be judged only after that wave is done.
    for (const auto& wave : waves) {
        std::vector<std::size_t> needed;
        for (std::size_t index : wave) {
            const Item& item = items[index];
            // A redrawn ground changes the reference of Dark's ground, so that one follows by itself.
            const bool asked = settings.redraw.count(item.name) > 0;
            // The key is computed last because it reads and hashes the reference file. An item
            // asked for by name is drawn again even when its entry matches.
            if (!asked && fs::is_regular_file(drawnFile(folder, item.name)) && run.cache.contains(item.name) &&
                matches(run.cache[item.name], key(item, settings))) {
                run.outcome.cached.push_back(item.name);
                // Cached images count as finished, so with 2 of 5 cached the first progress note
                // reads "draw 3/5".
                ++run.finished;
            } else {
                needed.push_back(index);
            }
        }
        drawWave(run, needed);
        // All threads have been joined here, so failure can be read without the lock.
        if (run.failure) {
            std::rethrow_exception(run.failure);
        }
        for (std::size_t index : needed) {
            const std::string& name = items[index].name;
            if (std::find(run.outcome.drawn.begin(), run.outcome.drawn.end(), name) == run.outcome.drawn.end()) {
                run.outcome.left.push_back(name);
            }
        }
        if (!run.outcome.left.empty()) {
            // The next wave needs this one whole.
            for (std::size_t index : waves[1]) {
                // When the first wave is incomplete, the second is listed as left without being
                // looked at. When the second wave is itself the incomplete one, its missing items
                // were added above, and this test keeps them from being listed twice.
                if (&wave != &waves[1]) {
                    run.outcome.left.push_back(items[index].name);
                }
            }
            break;
        }
    }
    // Takes the first item, in list order, whose cache entry names an engine. Images reused from
    // the cache count as well as new ones, so a call that drew nothing can still report one.
    for (const Item& item : items) {
        if (run.cache.contains(item.name)) {
            run.outcome.engine = engineOf(run.cache[item.name]);
            if (!run.outcome.engine.empty()) {
                break;
            }
        }
    }
    return run.outcome;
}

} // namespace korvanta
