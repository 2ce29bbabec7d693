#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <QObject>
#include <QPointer>

#include "core/Base/Environment.hpp"
#include "core/Base/SocketFolder.hpp"

namespace korvanta::app {

// One running application per user: the first launch serves a local socket in the runtime
// folder (user-only, in a private folder); a later launch hands it its project folder (or
// nothing, to bring the window forward) and exits. Peers of another user are refused on both
// sides: the server answers only its own user, and a launch sends nothing to a server of
// another account, nor looks for one in a folder another account can change. Such a launch runs
// on its own and `refusal` says why.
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

    enum class Handover {
        taken,   // a running instance of ours took it
        nobody,  // none answers within the time
        refused, // another account could be at the socket: nothing was sent (`refusal` says why)
    };

    // Hands `project` (none: just show the window) to a running instance.
    Handover forward(const std::optional<std::string>& project, int milliseconds = 3000);
    // Starts serving. A left-over socket file is replaced only when it is a socket of this user
    // that nobody answers on. False when the socket cannot be served; `refusal` then says why
    // when another account is in the way.
    bool serve();
    // Why the last `forward` or `serve` would not use the socket ("other accounts can write to
    // /run/user/1000", with that folder; "another account (user id 1001) answers at …", with the
    // socket); none when nothing was refused.
    const std::optional<SocketFolder::Exposure>& refusal() const { return refusal_; }
    // What the window says of a launch that runs on its own for a refusal's phrase.
    static std::string apartText(const std::string& phrase);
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
    std::optional<SocketFolder::Exposure> refusal_;
    int listener_ = -1;
    // Written once to stop the serving thread; its read end stays readable from then on.
    int wake_[2] = {-1, -1};
    QPointer<QObject> self_;
    std::thread thread_;
};

} // namespace korvanta::app
