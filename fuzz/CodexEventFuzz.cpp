// Feeds arbitrary bytes as the standard output of `codex exec --json` to the event reader and
// the transcript fold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Generator/CodexEvent.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto events = korvanta::CodexEvent::parseAll(bytes);
    if (events.size() > size) {
        __builtin_trap();
    }
    const auto transcript = korvanta::CodexTranscript::fold(events);
    if (transcript.messages.size() + transcript.errors.size() > events.size()) {
        __builtin_trap();
    }
    return 0;
}
