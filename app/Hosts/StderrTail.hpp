#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace korvanta::app {

// The last bytes a child wrote to its standard error.
class StderrTail {
public:
    static constexpr std::size_t limit = 4096;

    void append(std::string_view chunk);
    // The kept bytes as UTF-8, invalid sequences replaced by U+FFFD.
    std::string text() const;

private:
    mutable std::mutex lock_;
    std::string data_;
};

} // namespace korvanta::app
