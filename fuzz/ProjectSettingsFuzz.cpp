// Feeds arbitrary bytes to the readers of a project's agent settings (Claude Code's JSON, Codex's
// TOML): the first byte picks the reader. Whatever the text, the reader ends, each thing it names
// is plain text (no control characters but line feeds and tabs), and a file it could not read says
// why and names nothing it would run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/Trust/ProjectSettings.hpp"
#include "agent/Trust/TomlText.hpp"

using namespace korvanta::agent;

namespace {

void checkPlain(const std::string& text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Harness agent = (data[0] & 1) != 0 ? Harness::codex : Harness::claude;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const SettingsFile file = ProjectSettings::make(agent, "/p/.x/settings", "/p", text);
    if (file.problem && !file.runs.empty()) {
        std::abort();
    }
    for (const auto& run : file.runs) {
        checkPlain(run.when);
        checkPlain(run.command);
    }
    for (const auto& name : file.sets) {
        checkPlain(name);
    }
    if (agent == Harness::codex && !file.problem && !TomlText::parse(text)) {
        std::abort();
    }
    return 0;
}
