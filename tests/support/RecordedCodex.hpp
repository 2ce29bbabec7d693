#pragma once

#include <string>
#include <vector>

namespace korvanta::test {

// The lines a recorded codex app server wrote about one item of a turn
// (tests/fixtures/recorded/codex/<recording>/stdout.jsonl, as scripts/record-agents keeps them):
// the first item of `type` ("fileChange", "commandExecution") from its start to its end, with its
// approval request and the request's resolution, in the order codex wrote them. The recording's
// project folder and the thread and turn the item belongs to are replaced by the values given.
std::vector<std::string> recordedItemLines(const std::string& recording, const std::string& type,
                                           const std::string& project, const std::string& thread,
                                           const std::string& turn);

} // namespace korvanta::test
