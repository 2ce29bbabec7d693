// Feeds arbitrary bytes to the reading of an agent's standard error when it stopped: the reason
// it gives is one plain line, never a log record, a warning of Codex's or a line of Node's own,
// and the raw lines it keeps are few.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Codex/CodexStderr.hpp"
#include "app/Chat/ExitReason.hpp"

using namespace korvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first line stands for a warning the chat showed as a row, every other time.
    std::vector<std::string> warnings;
    if (size % 2 == 1) {
        warnings.emplace_back(bytes.substr(0, bytes.find('\n')));
    }
    const app::ExitReason reason = app::ExitReason::of(bytes, warnings);
    if (reason.message) {
        const std::string& line = *reason.message;
        if (line.find('\n') != std::string::npos || line.find('\x1b') != std::string::npos ||
            app::ExitReason::isLogLine(line) ||
            agent::CodexStderr::runtimeLine(line) != agent::CodexStderr::RuntimeLine::none) {
            std::abort();
        }
        if ((line.front() != ' ' && line.front() != '\t') && agent::CodexStderr::warning(line)) {
            std::abort();
        }
    }
    if (reason.lines) {
        std::size_t count = 1;
        for (char c : *reason.lines) {
            count += c == '\n' ? 1 : 0;
        }
        if (count > app::ExitReason::rawLines) {
            std::abort();
        }
    }
    (void)reason.detail(size % 3 == 0);
    return 0;
}
