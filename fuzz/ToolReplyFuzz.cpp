// The korvanta tool's replies reach the application as they are printed: reading them never
// crashes, and a summary is always one finished sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Skill/ToolReply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)korvanta::ToolReply::skillText(bytes);
    if (auto summary = korvanta::ToolReply::installSummary(bytes)) {
        if (summary->empty() || summary->back() != '.') {
            std::abort();
        }
    }
    return 0;
}
