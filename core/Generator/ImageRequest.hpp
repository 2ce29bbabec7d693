#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// One render request, as every image back-end takes it.
struct ImageRequest {
    enum class Background { transparent, opaque, auto_ };

    // The most reference images one render takes.
    static constexpr std::int64_t maxRefs = 5;

    std::string prompt;
    std::vector<std::filesystem::path> refs;
    std::int64_t count = 1;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    // Seconds the generator allows (the child process, or each try of an HTTP request).
    double timeout = 0;
    // When the whole call must be over: every try, and every wait before a try, ends by then
    // (a try gets what is left when that is less than `timeout`). Nothing for no limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Where the PNG files go; a fresh temporary folder when not given.
    std::optional<std::filesystem::path> outputDir;
    Background background = Background::auto_;

    // Checks the count and the reference images before any provider is contacted;
    // throws ImageFailure::invalidRequest.
    void validate() const;

    static std::string rawValue(Background background);
    static std::optional<Background> backgroundFromRaw(std::string_view raw);
};

} // namespace korvanta
