// Feeds arbitrary bytes to the reader of the application's session notes (of either file form):
// what it keeps is within its bounds and reads back the same after it is written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/Chat/SessionNote.hpp"

using namespace korvanta::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto notes = SessionNote::decoded(bytes);
    if (notes.size() > SessionNote::limit) {
        std::abort();
    }
    for (const SessionNote& note : notes) {
        if (note.text.empty() || note.text.size() > SessionNote::textLimit || note.prompt.size() > SessionNote::textLimit ||
            note.turn < (note.kind == SessionNote::Kind::stopped ? 1 : 0) ||
            (note.kind == SessionNote::Kind::answered && note.prompt.empty())) {
            std::abort();
        }
    }
    if (SessionNote::decoded(SessionNote::encoded(notes)) != notes) {
        std::abort();
    }
    return 0;
}
