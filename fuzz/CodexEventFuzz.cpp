// Feeds arbitrary bytes as the standard output of `codex exec --json` to the event reader and
// the transcript fold, and as its standard error to the report of what a failed run says.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Generator/CodexEvent.hpp"
#include "core/Generator/CodexExecReport.hpp"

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
    const auto lines = korvanta::CodexExecReport::lines(transcript, bytes);
    if (lines.size() > korvanta::CodexExecReport::maxLines) {
        __builtin_trap();
    }
    for (const auto& line : lines) {
        if (line.empty() || line.find('\n') != std::string::npos) {
            __builtin_trap();
        }
    }
    korvanta::CodexExecReport::signIn(lines);
    return 0;
}
