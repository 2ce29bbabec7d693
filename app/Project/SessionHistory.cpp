#include "app/Project/SessionHistory.hpp"

#include <system_error>

#include "agent/Claude/ClaudeTranscript.hpp"

namespace korvanta::app {

bool SessionHistory::exists(const Entry& entry) const {
    if (existsCheck) {
        return existsCheck(entry);
    }
    if (entry.harness == agent::Harness::codex) {
        return true;
    }
    auto file = agent::ClaudeTranscript::file(entry.session, folder);
    std::error_code error;
    return file && std::filesystem::is_regular_file(*file, error);
}

} // namespace korvanta::app
