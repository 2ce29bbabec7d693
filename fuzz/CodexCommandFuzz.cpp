// Unwrapping arbitrary command lines never fails and never grows the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/Codex/CodexCommand.hpp"
#include "core/Base/TextRules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view command(reinterpret_cast<const char*>(data), size);
    std::string inner = korvanta::agent::CodexCommand::unwrap(command);
    if (inner != command && korvanta::TextRules::scalarCount(inner) >= korvanta::TextRules::scalarCount(command)) {
        std::abort();
    }
    return 0;
}
