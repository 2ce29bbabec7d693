/*
 * Shares textures through a registry that maps each window and image address to weak references,
 * so the registry itself keeps neither images nor textures alive. A lookup returns the live
 * texture of the same image or creates and records a new one. One mutex guards the registry for
 * all windows, and a window's entries go when it is destroyed.
 */
#include "app/Images/ImageTextures.hpp"

#include <map>
#include <mutex>

#include <QQuickWindow>
#include <QSGTexture>

namespace korvanta::app {

namespace {

struct Entry {
    std::weak_ptr<const QImage> box;
    std::weak_ptr<QSGTexture> texture;
};

struct Registry {
    std::mutex mutex;
    std::map<QQuickWindow*, std::map<const QImage*, Entry>> windows;
    // Entries swept of dead ones at the last growth past this size.
    std::map<QQuickWindow*, std::size_t> sweptAt;
};

Registry& registry() {
    static auto* shared = new Registry();
    return *shared;
}

void forget(QQuickWindow* window) {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    all.windows.erase(window);
    all.sweptAt.erase(window);
}

} // namespace

std::shared_ptr<QSGTexture> ImageTextures::texture(QQuickWindow& window, const ImageBox& box) {
    if (!box || box->isNull()) {
        return nullptr;
    }
    Registry& all = registry();
    std::unique_lock lock(all.mutex);
    auto [windowEntry, fresh] = all.windows.try_emplace(&window);
    if (fresh) {
        QObject::connect(&window, &QObject::destroyed, [pointer = &window] { forget(pointer); });
    }
    auto& entries = windowEntry->second;
    auto found = entries.find(box.get());
    if (found != entries.end()) {
        // An address can be reused by a later image, so the key alone proves nothing: the recorded
        // owner must still live and be the box asked for.
        auto owner = found->second.box.lock();
        if (owner == box) {
            if (auto texture = found->second.texture.lock()) {
                return texture;
            }
        }
        entries.erase(found);
    }
    std::size_t& swept = all.sweptAt[&window];
    // Sweeping only after growth keeps its cost low: the first sweep comes at 128 entries, and if
    // 100 survive, the next comes at 200.
    if (entries.size() >= 2 * std::max<std::size_t>(swept, 64)) {
        std::erase_if(entries, [](const auto& item) { return item.second.texture.expired() || item.second.box.expired(); });
        swept = entries.size();
    }
    // Creating the texture without the lock lets other windows' lookups go on meanwhile.
    lock.unlock();
    std::shared_ptr<QSGTexture> texture(window.createTextureFromImage(*box));
    if (!texture) {
        return nullptr;
    }
    texture->setFiltering(QSGTexture::Linear);
    lock.lock();
    all.windows[&window][box.get()] = Entry{box, texture};
    return texture;
}

int ImageTextures::shared(QQuickWindow& window) {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    auto found = all.windows.find(&window);
    if (found == all.windows.end()) {
        return 0;
    }
    int count = 0;
    for (const auto& [image, entry] : found->second) {
        count += entry.texture.expired() ? 0 : 1;
    }
    return count;
}

} // namespace korvanta::app
