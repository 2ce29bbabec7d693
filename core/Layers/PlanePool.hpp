#pragma once

#include <cstddef>

namespace korvanta {

// Keeps the large blocks of image buffers once they are freed, for the next buffer of the same
// size. A layer step makes and drops many images of one size (1024 × 1024, 1254 × 1254); a block
// taken fresh from the system has every page touched for the first time, which can cost far more
// than the arithmetic done on it, while a kept block is already in place. Blocks below `least`
// bytes are not kept; at most `keepAtMost` bytes are kept, the oldest blocks going first. Safe to
// use from any thread.
class PlanePool {
public:
    static constexpr std::size_t least = 256 * 1024;
    static constexpr std::size_t keepAtMost = 256 * 1024 * 1024;

    // A block of exactly `bytes` (a kept one when there is one); throws std::bad_alloc.
    static void* take(std::size_t bytes);
    // Hands back a block from take() with the same size.
    static void give(void* block, std::size_t bytes) noexcept;

    // The bytes kept now, and freeing all of them.
    static std::size_t kept();
    static void release();
};

} // namespace korvanta
