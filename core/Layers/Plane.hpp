#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Layers/PlanePool.hpp"

namespace korvanta {

// The allocator of image buffers: blocks come from and go back to the PlanePool, and an element
// made without a value is left as it is (not zeroed), since every buffer is written before it is
// read. A buffer that must start at zero is made with the value: Plane(n, 0.0f).
template <class T>
class PlaneAllocator {
public:
    using value_type = T;

    PlaneAllocator() noexcept = default;
    template <class U>
    PlaneAllocator(const PlaneAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(PlanePool::take(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { PlanePool::give(block, count * sizeof(T)); }

    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }

    friend bool operator==(const PlaneAllocator&, const PlaneAllocator&) noexcept { return true; }
};

// A buffer of single-precision values the size of an image (four a pixel, one a pixel, or so).
using Plane = std::vector<float, PlaneAllocator<float>>;

} // namespace korvanta
