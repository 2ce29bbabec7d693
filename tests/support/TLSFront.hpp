#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.hpp"

namespace korvanta::test {

// HTTPS on 127.0.0.1 in front of a plain loopback server (LoopbackServer): each connection's TLS
// is ended here and its bytes are passed to the server's port and back. The certificate is made
// for 127.0.0.1 by a certificate authority of its own, made for this object alone, whose
// certificate lies in `authorityFile()` (a test binds it over the system's bundle, in a mount
// namespace of its own, for a program to trust the front). The TLS secrets of every connection
// are kept as key log lines ("CLIENT_RANDOM …", "SERVER_TRAFFIC_SECRET_0 …"), which a client
// writing its own key log writes too.
class TLSFront {
public:
    explicit TLSFront(int backendPort);
    ~TLSFront();
    TLSFront(const TLSFront&) = delete;
    TLSFront& operator=(const TLSFront&) = delete;

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const;
    const std::filesystem::path& authorityFile() const { return authority_; }
    // The key log lines of the connections so far.
    std::vector<std::string> secrets() const;
    // The secret of each key log line ("<label> <client random> <secret>"): what a key log file
    // must never hold.
    std::vector<std::string> secretValues() const;

private:
    friend struct TLSFrontLog;
    void acceptLoop();
    void serve(int fd);

    TempDir dir_;
    std::filesystem::path authority_;
    int backendPort_ = 0;
    void* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<std::string> secrets_;
};

} // namespace korvanta::test
