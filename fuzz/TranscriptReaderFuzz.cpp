// Transcript lines are written by another program and may be cut, corrupted or hostile.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/Conversation/SessionSummary.hpp"
#include "agent/Claude/TranscriptReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto records = korvanta::agent::TranscriptReader::parse(bytes);
    for (const auto& record : records) {
        if (const auto* message = record.messageValue()) {
            (void)message->prompt();
        }
    }
    if (auto title = korvanta::agent::SessionSummary::firstPrompt(bytes)) {
        (void)korvanta::agent::SessionSummary::clip(*title, 60);
    }
    return 0;
}
