/*
 * Writes a JSON value as one line of text. An exception on the way, running out of memory
 * included, gives an empty result, not a partial line.
 */
#include "agent/Conversation/AgentLine.hpp"

#include "core/Base/JSONWriter.hpp"

namespace korvanta::agent {

std::optional<std::string> AgentLine::encode(const nlohmann::json& value) {
    try {
        std::string line = JSONWriter::write(value, {.pretty = false, .escapeSlashes = false, .replaceInvalidUTF8 = false});
        line += '\n';
        return line;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace korvanta::agent
