#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/Claude/ClaudeEvent.hpp"
#include "agent/Claude/StaleWatchers.hpp"
#include "app/Hosts/AgentHost.hpp"
#include "app/Hosts/LineProcess.hpp"

namespace korvanta::app {

// Drives the `claude` tool in stream-json mode: one line process, each output line decoded into
// at most one event, the turn and background-task flags, and the stop requests for watcher tasks
// left running.
class ClaudeHost final : public AgentHost, public std::enable_shared_from_this<ClaudeHost> {
public:
    // Builds the host and its line process; starts nothing (call lines()->start()).
    static std::shared_ptr<ClaudeHost> make(const std::filesystem::path& executable, const std::filesystem::path& cwd,
                                            std::vector<std::string> arguments, Environment environment,
                                            LineProcess::OnEvent onEvent, LineProcess::OnExit onExit,
                                            QObject* receiver = nullptr);

    const std::shared_ptr<LineProcess>& lines() const { return lines_; }

    std::int32_t processIdentifier() const override;
    bool isRunning() const override;
    bool turnOpen() const override { return turn_.load(); }
    bool hasBackgroundTasks() const override { return background_.load(); }
    void send(const std::string& text, const std::vector<agent::MessageImage>& images) override;
    void sendTurn(const std::string& text, const std::vector<agent::MessageImage>& images);
    void answer(const agent::PermissionRequest& request, PermissionCard::Answer answer) override;
    void answer(const agent::QuestionRequest& request, const QuestionCard::Answer& answer) override;
    void refuse(const std::string& requestID, const std::string& subtype) override;
    void interrupt() override;
    void terminate() override;
    void whenExited(double timeout, QObject* receiver, std::function<void()> done) override;

    // The message sent for a denied permission.
    static constexpr const char* deniedMessage = "User declined";

private:
    ClaudeHost() = default;
    // Output reader thread only.
    std::optional<agent::AgentEvent> decode(std::string_view line);
    void writeLine(const std::optional<std::string>& line);

    std::shared_ptr<LineProcess> lines_;
    std::atomic<bool> turn_{false};
    std::atomic<bool> background_{false};
    agent::StaleWatchers watchers_;
};

} // namespace korvanta::app
