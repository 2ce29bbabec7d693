/*
 * Hands out image-sized memory blocks and keeps freed ones in a process-wide list for reuse.
 * take() looks there for a block of exactly the requested size before asking operator new, and
 * give() files blocks at the back of the list and frees from the front once the byte limit is
 * passed. One mutex guards the list and its running total. While a block lies in the list it is
 * poisoned under AddressSanitizer, so each way out of the list has to unpoison it first.
 */
#include "core/Layers/PlanePool.hpp"

#include <malloc.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for AddressSanitizer, Clang answers through __has_feature. The latter needs
// its own nested #if, because a preprocessor without __has_feature cannot parse the call.
#define KORVANTA_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANTA_POOL_POISONS 1
#endif
#endif
#if defined(KORVANTA_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace korvanta {

namespace {

struct Pool {
    std::mutex lock;
    // (size, block), the most recently given last.
    std::vector<std::pair<std::size_t, void*>> blocks;
    // The sum of the sizes in `blocks`. Both change under the same lock, as eviction and kept()
    // rely on the sum.
    std::size_t total = 0;
};

// Never destroyed: buffers of objects destroyed at exit still come back to it.
Pool& pool() {
    static Pool* made = new Pool;
    return *made;
}

// A kept block is off limits to the sanitizer until it is taken again.
void hide(void* block, std::size_t bytes) {
#if defined(KORVANTA_POOL_POISONS)
    ASAN_POISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

void show(void* block, std::size_t bytes) {
#if defined(KORVANTA_POOL_POISONS)
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace

void* PlanePool::take(std::size_t bytes) {
    if (bytes >= least) {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        // Searching from the back finds the newest block of that size and leaves the older ones in
        // front, next in line for eviction.
        for (auto it = p.blocks.rbegin(); it != p.blocks.rend(); ++it) {
            if (it->first == bytes) {
                void* block = it->second;
                p.total -= bytes;
                // base() of a reverse iterator points one past its element, so the step forward is
                // needed: for the last of three blocks it.base() is index 3 and next(it).base() is
                // index 2.
                p.blocks.erase(std::next(it).base());
                show(block, bytes);
                return block;
            }
        }
    }
    return ::operator new(bytes);
}

void PlanePool::give(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    // A block above the limit would first push out every other block and then itself.
    if (bytes < least || bytes > keepAtMost) {
        ::operator delete(block);
        return;
    }
    std::vector<void*> dropped;
    {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        // Growing the list can throw, which would end the process in a noexcept function. The
        // block is freed instead, before the total has counted it.
        try {
            p.blocks.emplace_back(bytes, block);
        } catch (...) {
            ::operator delete(block);
            return;
        }
        hide(block, bytes);
        p.total += bytes;
        std::size_t oldest = 0;
        // Sixteen blocks of 16 MiB fill the 256 MiB exactly and stay; a seventeenth frees the
        // oldest one. The entries are erased together afterwards, so the list shifts only once.
        while (p.total > keepAtMost && oldest < p.blocks.size()) {
            p.total -= p.blocks[oldest].first;
            show(p.blocks[oldest].second, p.blocks[oldest].first);
            ::operator delete(p.blocks[oldest].second);
            ++oldest;
        }
        p.blocks.erase(p.blocks.begin(), p.blocks.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
}

void PlanePool::keepFreedMemory() {
    // Requests below this threshold come from the heap rather than from mappings of their own,
    // which go back to the system as soon as they are freed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

std::size_t PlanePool::kept() {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    return p.total;
}

void PlanePool::release() {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    for (const auto& [bytes, block] : p.blocks) {
        show(block, bytes);
        ::operator delete(block);
    }
    p.blocks.clear();
    p.total = 0;
}

} // namespace korvanta
