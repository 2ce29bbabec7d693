#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/Images/ImageBox.hpp"

namespace korvanta::app {

// The decoded thumbnails of one pipeline, keyed by request cache key and bounded by the sum of
// their costs (bytes per row × height): inserting past the limit evicts the least recently used
// entries. A lookup counts as a use. Safe from any thread.
class ThumbMemory {
public:
    explicit ThumbMemory(std::uint64_t costLimit) : limit_(costLimit) {}

    ImageBox object(const std::string& key);
    void insert(const std::string& key, ImageBox box, std::uint64_t cost);
    void clear();

    // Raises the limit to `limit`; a lower value leaves it as it is (the limit never drops).
    void raiseLimit(std::uint64_t limit);
    std::uint64_t limit() const;
    std::uint64_t totalCost() const;
    std::size_t count() const;
    bool contains(const std::string& key) const;

    // What a decoded image costs: its bytes per row times its height.
    static std::uint64_t costOf(const QImage& image);

private:
    void evict();

    struct Entry {
        ImageBox box;
        std::uint64_t cost = 0;
        std::list<std::string>::iterator use;
    };

    mutable std::mutex mutex_;
    std::uint64_t limit_;
    std::uint64_t total_ = 0;
    // Least recently used first.
    std::list<std::string> uses_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace korvanta::app
