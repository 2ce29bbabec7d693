#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta::agent {

// A one-shot question to a short-lived `codex app-server`. The query does no input or output:
// its runner writes start()'s line, hands it every line of the server's output in order, writes
// back what receive() returns before the next line, and stops once finished() is true.
class CodexQuery {
public:
    virtual ~CodexQuery() = default;

    // The first line to write (the "initialize" request).
    virtual std::string start() = 0;
    // One line of the server's standard output; the lines to write in answer, in order.
    virtual std::vector<std::string> receive(std::string_view line) = 0;
    virtual bool finished() const = 0;

protected:
    CodexQuery() = default;
    CodexQuery(const CodexQuery&) = default;
    CodexQuery& operator=(const CodexQuery&) = default;

    // The reply a line carries to the awaited request: a JSON object without "method" whose
    // numeric "id" is `waiting`. Anything else (broken JSON, notifications, requests of the
    // server, other ids) gives nothing.
    static std::optional<nlohmann::json> awaitedReply(std::string_view line, std::optional<std::int64_t> waiting);
};

} // namespace korvanta::agent
