// The update feed comes from the network: reading it never crashes, and what it offers is always
// a usable release with an https page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/Updates/UpdateFeed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = korvanta::agent::UpdateFeed::parse(bytes);
    if (parsed.newest) {
        if (!parsed.error.empty() || !korvanta::agent::UpdateFeed::securePage(parsed.newest->page) ||
            korvanta::agent::UpdateFeed::version(parsed.newest->versionText) != parsed.newest->version) {
            std::abort();
        }
    } else if (parsed.error.empty()) {
        std::abort();
    }
    (void)korvanta::agent::UpdateFeed::version(bytes);
    (void)korvanta::agent::UpdateFeed::securePage(bytes);
    return 0;
}
