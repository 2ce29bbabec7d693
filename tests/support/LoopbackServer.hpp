#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvanta::test {

// A small HTTP/1.1 server on 127.0.0.1 with a port of its own, for tests that talk to outside
// services. Every connection is served on its own thread by the handler, one request per
// connection. It records every request and the most requests it was answering at once.
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path; // with the query
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };
    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Seconds to wait before answering (the connection stays silent meanwhile).
        double delay = 0;
        // Close the connection without answering.
        bool hangUp = false;
        // Sends the body piece by piece instead of `body` (after the status line and `headers`,
        // with no length: the body ends when the connection closes). `send` returns false once the
        // client has gone or the server is stopping; the stream should then return. An empty piece
        // sends nothing and only tells whether the client is still there.
        using Send = std::function<bool(std::string_view)>;
        std::function<void(const Send& send)> stream = {};
        // The stream's bytes come before the blank line that ends the headers.
        bool streamsHeaders = false;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const;

    std::vector<Request> requests() const;
    // "http://127.0.0.1:<port>" and `path` for a port nobody listens on (connections are refused).
    static std::string closedURL(const std::string& path = "");
    // The most requests in the handler at the same time.
    int peakConcurrency() const { return peak_.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<Request> requests_;
    std::atomic<int> active_{0};
    std::atomic<int> peak_{0};
};

} // namespace korvanta::test
