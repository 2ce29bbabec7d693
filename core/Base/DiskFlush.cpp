#include "core/Base/DiskFlush.hpp"

#include <atomic>
#include <cerrno>

#include <unistd.h>

namespace korvanta {

namespace {

std::atomic<bool> flushing{true};
std::atomic<std::uint64_t> flushes{0};

int result(int returned) { return returned == 0 ? 0 : errno; }

} // namespace

int DiskFlush::data(int fd) {
    if (!flushing.load(std::memory_order_relaxed)) {
        return 0;
    }
    flushes.fetch_add(1, std::memory_order_relaxed);
    return result(::fdatasync(fd));
}

int DiskFlush::fileSystem(int fd) {
    if (!flushing.load(std::memory_order_relaxed)) {
        return 0;
    }
    flushes.fetch_add(1, std::memory_order_relaxed);
    return result(::syncfs(fd));
}

void DiskFlush::setEnabled(bool enabled) { flushing.store(enabled); }

bool DiskFlush::enabled() { return flushing.load(); }

std::uint64_t DiskFlush::count() { return flushes.load(); }

} // namespace korvanta
