#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <QObject>
#include <QPointer>

#include "core/Base/Environment.hpp"

namespace korvanta::app {

// One running application per user: the first launch serves a local socket in the runtime
// folder (user-only, in a private folder); a later launch hands it its project folder (or
// nothing, to bring the window forward) and exits. Peers of another user are refused.
//
// The wire form is one line: "open <absolute path, percent-encoded>" or "show", answered "ok".
// Requests are answered on a thread of their own, so a launch hears back even while the window
// is busy; the request itself is then carried out on the GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // <runtime folder>/korvanta/instance.sock when the runtime folder is the user's, else
    // <support folder>/instance.sock.
    static std::filesystem::path socketPath(const Environment& environment);

    explicit SingleInstance(std::filesystem::path socket, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `project` (none: just show the window) to a running instance. True when one took
    // it; false when none answers within `milliseconds`.
    bool forward(const std::optional<std::string>& project, int milliseconds = 3000);
    // Starts serving. A left-over socket file is replaced only when it is a socket of this user
    // that nobody answers on. False when the socket cannot be served.
    bool serve();
    bool serving() const;
    // Stops serving and removes the socket file (as the destructor does). Called before the
    // application object goes: requests are handed over through it.
    void stop();

signals:
    void openRequested(const QString& path);
    void showRequested();

private:
    // The serving thread: accepts one peer at a time and answers it.
    void loop();
    void answer(int peer);

    std::filesystem::path socket_;
    int listener_ = -1;
    // Written once to stop the serving thread; its read end stays readable from then on.
    int wake_[2] = {-1, -1};
    QPointer<QObject> self_;
    std::thread thread_;
};

} // namespace korvanta::app
