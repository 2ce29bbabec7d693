#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "agent/Keys/ImageKeyStoring.hpp"
#include "agent/Keys/KeyPeer.hpp"
#include "agent/Keys/KeyPeerProbe.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// Hands the image providers' API keys to the korvanta tool over a Unix socket: one request line
// in, one reply line out, after checking who asks (KeyPeer, KeyPeerProbe); before a key goes, the
// tool is asked to make itself unreadable (a seal line out, its answer in) and looked at again. The peer is first
// looked at when its connection is accepted and again before the answer. One thread accepts and
// reads every connection's request side by side, each within its own deadline, so connections that
// say nothing hold no one up; whole requests go to a few workers, which judge the peer, look the
// key up and answer. The listening socket and every connection are close-on-exec, so programs the
// application starts never hold them. Keys never reach the log.
class KeyBroker {
public:
    enum class Level { error, notice };
    // Log lines of the category "key-broker".
    using Log = std::function<void(Level, const std::string&)>;
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::shared_ptr<ImageKeyStoring> keys;
        // The tool shipped with the application: hashed once, when listening starts (on the
        // broker's own thread).
        std::filesystem::path shippedTool;
        // The installed command (~/.local/bin/korvanta): resolved for every connection.
        std::filesystem::path installedCommand;
        // The base URL the application's own settings keep the custom provider's key for.
        KeyPeer::BaseURLLookup customBaseURL;
        // Where the custom endpoint's key is kept, for the answer that finds none.
        std::string customKeyPlace;
        std::size_t workers = 4;
        // Open connections at most; past it, the one that has waited longest for its request goes.
        std::size_t connections = 256;
        // Seconds a client has to send its request from its connection, and then to take the reply.
        double deadline = 5;
        Log log;
    };

    enum class Outcome { listening, alreadyListening, pathTooLong, anotherAnswers, pathTaken, folderNotOurs, failed };

    explicit KeyBroker(Options options);
    // Stops listening and waits for the connections being served.
    ~KeyBroker();
    KeyBroker(const KeyBroker&) = delete;
    KeyBroker& operator=(const KeyBroker&) = delete;

    // Listens at the path (at most 103 bytes): creates a missing folder 0700, and refuses a folder
    // that is not this account's own (or is a link); a file at the path is replaced only when it is
    // a socket of this user that nobody answers on. The socket is 0600. Returns once listening has
    // started or failed; nothing retries.
    Outcome start(const std::filesystem::path& socket);
    // Stops accepting and removes the socket file; requests already whole are still answered.
    void stop();
    bool listening() const;
    // Whole requests waiting for a worker or being answered.
    std::size_t answering() const;

    // ~/.local/bin/korvanta (HOME from the environment, else the account's home).
    static std::filesystem::path installedCommand(const Environment& environment);
    // Adds bytes read from a client to its request; true once the request is whole: a line feed
    // came (kept, with whatever came in the same read) or at least requestCap bytes are in.
    static bool gather(std::string& request, std::string_view bytes);
    static constexpr std::size_t requestCap = 4096;
    // The most bytes read from a client at once.
    static constexpr std::size_t readSize = 1024;

private:
    struct Connection {
        int fd = -1;
        KeyPeerProbe::Sighting sighting;
        Clock::time_point deadline;
        std::string request;
    };

    void loop();
    void admit(int fd);
    // Reads what the connection has; true once its request is whole (or the client is done).
    bool read(Connection& connection);
    void hand(Connection connection);
    void work();
    void serve(Connection& connection);
    // Asks a trusted tool to make itself unreadable before its key goes: why it still may not
    // have it, or none.
    std::optional<std::string> seal(Connection& connection) const;
    std::optional<KeyPeer::Installed> installed() const;
    void log(Level level, const std::string& line) const;

    Options options_;
    std::optional<std::string> shippedHash_;
    KeyPeerProbe::Hashes hashes_;

    // The loop thread's own: connections whose request is still coming.
    std::deque<Connection> reading_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Connection> queue_;
    // Connections handed to the workers and not yet closed.
    std::size_t handed_ = 0;
    bool ending_ = false;
    std::vector<std::thread> workers_;

    int listener_ = -1;
    int stopper_ = -1;
    // Written by a worker when it closes a connection: the loop may accept again.
    int room_ = -1;
    std::thread acceptor_;
    std::filesystem::path path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace korvanta::agent
