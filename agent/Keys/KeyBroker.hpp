#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "agent/Keys/ImageKeyStoring.hpp"
#include "agent/Keys/KeyPeer.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// Hands the image providers' API keys to the korvanta tool over a Unix socket: one request line
// in, one reply line out, after checking who asks (KeyPeer, KeyPeerProbe). The listening socket
// and every connection are close-on-exec, so programs the application starts never hold them.
// Each connection has one overall deadline and is served by one of a fixed number of workers;
// connections beyond the waiting room are closed unanswered. Keys never reach the log.
class KeyBroker {
public:
    enum class Level { error, notice };
    // Log lines of the category "key-broker".
    using Log = std::function<void(Level, const std::string&)>;

    struct Options {
        std::shared_ptr<ImageKeyStoring> keys;
        // The tool shipped with the application: hashed once, when listening starts.
        std::filesystem::path shippedTool;
        // The installed command (~/.local/bin/korvanta): resolved for every connection.
        std::filesystem::path installedCommand;
        std::size_t workers = 4;
        // Accepted connections that may wait for a worker.
        std::size_t waiting = 32;
        // The whole exchange with one client, in seconds.
        double deadline = 5;
        Log log;
    };

    enum class Outcome { listening, alreadyListening, pathTooLong, anotherAnswers, pathTaken, failed };

    explicit KeyBroker(Options options);
    // Stops listening and waits for the connections being served.
    ~KeyBroker();
    KeyBroker(const KeyBroker&) = delete;
    KeyBroker& operator=(const KeyBroker&) = delete;

    // Listens at the path (at most 103 bytes): creates a missing folder 0700; a file at the path
    // is replaced only when it is a socket of this user that nobody answers on. The socket is
    // 0600. Returns once listening has started or failed; nothing retries.
    Outcome start(const std::filesystem::path& socket);
    // Stops accepting and removes the socket file; connections being served finish on their own.
    void stop();
    bool listening() const;

    // ~/.local/bin/korvanta (HOME from the environment, else the account's home).
    static std::filesystem::path installedCommand(const Environment& environment);
    // Reads a request: up to a line feed (kept, with whatever came in the same read), the end
    // of the stream, the deadline, or at least 4096 bytes.
    static std::string readLine(int fd, double seconds);
    static constexpr std::size_t requestCap = 4096;

private:
    void acceptLoop();
    void work();
    void serve(int fd);
    std::optional<KeyPeer::Installed> installed() const;
    void log(Level level, const std::string& line) const;

    Options options_;
    std::optional<std::string> shippedHash_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int> queue_;
    bool ending_ = false;
    std::vector<std::thread> workers_;

    int listener_ = -1;
    int stopper_ = -1;
    std::thread acceptor_;
    std::filesystem::path path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace korvanta::agent
