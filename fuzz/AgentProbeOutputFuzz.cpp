// What `claude --version`, `claude auth status --json`, `codex --version` and `codex login status`
// print is read as it comes: the readers never crash, and a version they read has at least two
// numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/Requirements/ClaudeAuth.hpp"
#include "agent/Requirements/CodexLogin.hpp"
#include "core/Skill/CodexVersion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto version = korvanta::agent::ClaudeAuth::version(bytes); version && version->size() < 2) {
        std::abort();
    }
    (void)korvanta::agent::ClaudeAuth::parse(bytes);
    if (auto version = korvanta::CodexVersion::parse(bytes); version && version->size() < 2) {
        std::abort();
    }
    (void)korvanta::agent::parseCodexLogin(size % 2 == 0 ? 0 : 1, bytes);
    (void)korvanta::CodexVersion::updateCommand(bytes);
    return 0;
}
