/*
 * Keeps decoded images in a map and their keys in a list ordered by use, both guarded by one
 * mutex. A hit moves its key to the back, an insert appends one and eviction takes from the front.
 * The total is adjusted with each change, so testing the limit needs no walk.
 */
#include "app/Images/ThumbMemory.hpp"

namespace korvanta::app {

ImageBox ThumbMemory::object(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return nullptr;
    }
    // The splice relinks the node without copying it, so the iterator held in the entry stays
    // valid.
    uses_.splice(uses_.end(), uses_, found->second.use);
    return found->second.box;
}

void ThumbMemory::insert(const std::string& key, ImageBox box, std::uint64_t cost) {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(key); found != entries_.end()) {
        total_ -= found->second.cost;
        uses_.erase(found->second.use);
        entries_.erase(found);
    }
    uses_.push_back(key);
    entries_.emplace(key, Entry{std::move(box), cost, std::prev(uses_.end())});
    total_ += cost;
    // An image that alone costs more than the limit is evicted here as well, after all the others.
    evict();
}

void ThumbMemory::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    uses_.clear();
    total_ = 0;
}

void ThumbMemory::raiseLimit(std::uint64_t limit) {
    std::lock_guard lock(mutex_);
    if (limit > limit_) {
        limit_ = limit;
    }
}

std::uint64_t ThumbMemory::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::uint64_t ThumbMemory::totalCost() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::size_t ThumbMemory::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool ThumbMemory::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
}

std::uint64_t ThumbMemory::costOf(const QImage& image) {
    return static_cast<std::uint64_t>(image.bytesPerLine()) * static_cast<std::uint64_t>(image.height());
}

// Called with the mutex held. Each listed key has an entry, so the lookup is not tested.
void ThumbMemory::evict() {
    while (total_ > limit_ && !uses_.empty()) {
        auto found = entries_.find(uses_.front());
        total_ -= found->second.cost;
        entries_.erase(found);
        uses_.pop_front();
    }
}

} // namespace korvanta::app
