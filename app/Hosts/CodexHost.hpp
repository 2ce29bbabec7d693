#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Codex/CodexClient.hpp"
#include "app/Hosts/AgentHost.hpp"
#include "app/Hosts/CLIInstall.hpp"
#include "app/Hosts/LineProcess.hpp"

namespace korvanta::app {

// Drives one `codex app-server` child over JSON-RPC lines. The protocol state lives in a
// CodexClient behind a lock; every line it produces is queued for writing while the lock is
// held, so lines reach the child in the order of the client's state changes. Turn images are
// written as files into the host's own folder inside the private scratch folder when the turn
// is sent, before the turn that names them; an image that cannot be decoded or written is left
// out of the turn and reported as a notice event naming it. The warnings Codex writes on its
// standard error (CodexStderr) become warning events. The folder goes when the child has
// ended and the write queue has drained, even when the host has been let go of by then.
class CodexHost final : public AgentHost, public std::enable_shared_from_this<CodexHost> {
public:
    // Builds the host and its line process over `<install's executable> app-server`; starts
    // nothing (call start()).
    static std::shared_ptr<CodexHost> make(const CLIInstall& install, const std::filesystem::path& cwd,
                                           Environment environment, agent::CodexClient::Settings settings,
                                           std::filesystem::path images, LineProcess::OnEvent onEvent,
                                           LineProcess::OnExit onExit, QObject* receiver = nullptr);

    // Launches the child (throws std::system_error when it cannot start) and writes the first
    // line of the handshake.
    void start();

    const std::shared_ptr<LineProcess>& lines() const { return lines_; }
    const std::filesystem::path& images() const { return images_; }

    std::int32_t processIdentifier() const override;
    bool isRunning() const override;
    bool turnOpen() const override;
    bool hasBackgroundTasks() const override { return false; }
    void send(const std::string& text, const std::vector<agent::MessageImage>& images) override;
    void answer(const agent::PermissionRequest& request, PermissionCard::Answer answer) override;
    void answer(const agent::QuestionRequest& request, const QuestionCard::Answer& answer) override;
    void refuse(const std::string& requestID, const std::string& subtype) override;
    void interrupt() override;
    void terminate() override;
    void whenExited(double timeout, QObject* receiver, std::function<void()> done) override;

    // The file extension of an image of the media type: "jpg", "gif", "webp", else "png".
    static std::string extension(std::string_view mediaType);

private:
    explicit CodexHost(agent::CodexClient::Settings settings) : client_(std::move(settings)) {}
    // Output reader thread only.
    void decode(std::string_view line, std::vector<agent::AgentEvent>& events);

    std::shared_ptr<LineProcess> lines_;
    mutable std::mutex clientLock_;
    agent::CodexClient client_;
    std::atomic<bool> ended_{false};
    std::filesystem::path images_;
};

} // namespace korvanta::app
