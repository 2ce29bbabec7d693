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

    // Has the system allocator of this process keep freed blocks of up to 32 MiB in its heap
    // (not give them back to the system at once) and hand them out again, so that the buffers the
    // pool does not hold (decoded 8-bit pictures, encoder rows) come back warm too. For a process
    // that works on images, like the korvanta tool; it raises the memory the process keeps.
    static void keepFreedMemory();
};

} // namespace korvanta
