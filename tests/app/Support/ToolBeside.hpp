#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "LoopbackServer.hpp"
#include "ScriptedImageGenerator.hpp"
#include "ToolRun.hpp"
#include "core/Generator/Base64.hpp"
#include "core/Generator/ImageSettings.hpp"

namespace korvanta::test {

// The real korvanta tool run beside a window, as a terminal or an agent runs it, in a project
// folder, with `home` as its home: its image service is a loopback custom endpoint (set in the
// image.json there) that answers each render with `count` tile renders, or refuses while `refusing` is set;
// while the gate is closed every answer waits for it to open (so a test sees what a running render
// shows). The gate opens when this goes, so no answer still waits for the server's end.
class ToolBeside {
public:
    ToolBeside(const std::filesystem::path& home, const std::filesystem::path& project, int count = 1)
        : project_(project),
          server_([this, count](const LoopbackServer::Request& request) { return answer(request, count); }) {
        Environment environment = ToolRun::environment(home);
        ImageSettings settings;
        settings.provider = ImageProvider::custom;
        settings.baseURL = server_.url("/v1");
        settings.setModel("img-1", ImageProvider::custom);
        settings.save(environment);
        environment["KORVANTA_CUSTOM_API_KEY"] = "sk-loopback";
        for (const auto& [name, value] : environment) {
            environment_.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
    }
    ~ToolBeside() { open(); }
    ToolBeside(const ToolBeside&) = delete;
    ToolBeside& operator=(const ToolBeside&) = delete;

    // Starts the tool with `words` in `process`.
    void start(QProcess& process, const QStringList& words) const {
        process.setProcessEnvironment(environment_);
        process.setWorkingDirectory(QString::fromStdString(project_.string()));
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QString::fromStdString(ToolRun::tool().string()), words);
    }

    // How a run of the tool ended, for a failure's message.
    static std::string ending(const QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            return "it still runs";
        }
        if (process.exitStatus() == QProcess::CrashExit || process.error() == QProcess::FailedToStart) {
            return "it crashed or did not start (" + process.errorString().toStdString() + ")";
        }
        return "it ended with status " + std::to_string(process.exitCode());
    }

    // A run that did not end by itself is ended and waited for.
    static void reap(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
    }

    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = false;
        }
        opened_.notify_all();
    }

    std::atomic<bool> refusing = false;

private:
    // On the server's thread. A guard against a test gone astray: no answer waits past two minutes.
    LoopbackServer::Response answer(const LoopbackServer::Request& request, int count) {
        if (request.path.find("models") != std::string::npos) {
            return LoopbackServer::Response{404, {}, ""};
        }
        {
            std::unique_lock lock(mutex_);
            opened_.wait_for(lock, std::chrono::minutes(2), [this] { return !closed_; });
        }
        if (refusing) {
            return LoopbackServer::Response{500, {}, "{\"error\":{\"message\":\"the image service is down\"}}"};
        }
        std::string data;
        for (int i = 0; i < count; ++i) {
            data += std::string(i == 0 ? "" : ",") + "{\"b64_json\":\"" +
                    Base64::encode(tileRender(true, 0x2050C0FFu + static_cast<std::uint32_t>(i) * 0x30000000u)) + "\"}";
        }
        return LoopbackServer::Response{200, {}, "{\"data\":[" + data + "]}"};
    }

    std::filesystem::path project_;
    QProcessEnvironment environment_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
    // Last: it stops (and its threads end) before the gate goes.
    LoopbackServer server_;
};

} // namespace korvanta::test
