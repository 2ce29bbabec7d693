#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/Chat/Rows/AgentRow.hpp"

namespace korvanta::app {

class AgentSession;

// What the chat drive writes about a chat: a transcript row, the chat's state and its past
// sessions, as JSON values a reader can compare from run to run.
class DriveReport {
public:
    // Long texts are cut unless `full`: user text at 300 characters, agent text, tool input and
    // a permission's request at 400, tool output at 300, a notice's detail at 400. `root` is the
    // project folder (request texts name paths relative to it). The row's id is no part of it.
    static nlohmann::json describe(const AgentRow& row, bool full, const std::string& root);
    // The chat's state: scope, harness, model, checkedModel, session, agentLocked, status,
    // loadingHistory, mode, skill ("?" without a hub), busy.
    static nlohmann::json chatState(const AgentSession& chat);
    // One object per past session: id, harness, title, modified, current.
    static nlohmann::json sessionList(const AgentSession& chat);
    // "idle", "locating", "notInstalled" or "ready".
    static std::string statusName(int status);
};

} // namespace korvanta::app
