#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QObject>

#include "core/Base/Environment.hpp"

class QLocalServer;
class QLocalSocket;

namespace korvanta::app {

// One running application per user: the first launch serves a local socket in the runtime
// folder (user-only, in a private folder); a later launch hands it its project folder (or
// nothing, to bring the window forward) and exits. Peers of another user are refused.
//
// The wire form is one line: "open <absolute path, percent-encoded>" or "show", answered "ok".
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

signals:
    void openRequested(const QString& path);
    void showRequested();

private:
    void accept();
    void read(QLocalSocket* peer);

    std::filesystem::path socket_;
    QLocalServer* server_ = nullptr;
};

} // namespace korvanta::app
