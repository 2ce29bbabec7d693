#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>

#include <QByteArray>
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
// on its own and `apart` says why; so does a launch whose request nothing took in time (a
// program that listens and never answers, or answers a byte at a time, or whose queue is full).
//
// A launch's patience starts when its object is made and covers the whole hand-over and the look
// at a left-over socket before serving: no socket call waits past it, so a stuck listener costs
// a launch a few seconds at most, never its window.
//
// The wire form is one line: "open <absolute path, percent-encoded>" or "show", answered "ok".
// Requests are answered on a thread of their own, so a launch hears back even while the window
// is busy; the request itself is then carried out on the GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // How long a launch waits, all told, for a running instance to take its request.
    static constexpr std::chrono::milliseconds patience{3000};

    // <runtime folder>/korvanta/instance.sock when the runtime folder is the user's, else
    // <support folder>/instance.sock.
    static std::filesystem::path socketPath(const Environment& environment);

    // `wait`: how long from now the hand-over and the look before serving may take together.
    explicit SingleInstance(std::filesystem::path socket, std::chrono::milliseconds wait = patience,
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Why a launch runs on its own although another Korvanta window may be running.
    struct Apart {
        enum class Reason {
            unsafeFolder, // another account could change the socket's folder: nothing was looked for
            otherAccount, // another account is at the socket: it was told nothing
            unanswered,   // what listens at the socket did not take the request in time
        };
        Reason reason;
        // What stands in the way, as a phrase ("other accounts can write to /run/user/1000",
        // "another account (user id 1001) answers at …").
        std::string phrase;
        // What to put right: the folder, or the socket.
        std::filesystem::path where;

        // What the window and the standard error say.
        std::string text() const;
    };

    enum class Handover {
        taken,      // a running instance of ours took it
        nobody,     // nothing listens at the socket
        refused,    // another account could be at the socket: nothing was sent (`apart` says why)
        unanswered, // something listens but did not take the request in time (`apart` says so)
    };

    // Hands `project` (none: just show the window) to a running instance.
    Handover forward(const std::optional<std::string>& project);
    // Starts serving. A left-over socket file is replaced only when it is a socket of this user
    // that nobody listens on. False when the socket cannot be served; `apart` then says why when
    // another account or a listener that does not answer is in the way.
    bool serve();
    // Why the last `forward` or `serve` did not use the socket; none when nothing stood in the way.
    const std::optional<Apart>& apart() const { return apart_; }
    bool serving() const;
    // Stops serving and removes the socket file (as the destructor does). Called before the
    // application object goes: requests are handed over through it.
    void stop();

signals:
    // The path's bytes as the launch sent them (a name need not be UTF-8).
    void openRequested(const QByteArray& path);
    void showRequested();

private:
    // The serving thread: accepts one peer at a time and answers it.
    void loop();
    void answer(int peer);
    // A listener that did not take the request (`how`: "did not answer within 3 seconds").
    Apart unanswered(const std::string& how) const;
    // A listener of another account (or of one the system does not name) at the socket.
    Apart answeredBy(std::optional<uid_t> listener) const;

    std::filesystem::path socket_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds wait_;
    std::optional<Apart> apart_;
    int listener_ = -1;
    // Written once to stop the serving thread; its read end stays readable from then on.
    int wake_[2] = {-1, -1};
    QPointer<QObject> self_;
    std::thread thread_;
};

} // namespace korvanta::app
