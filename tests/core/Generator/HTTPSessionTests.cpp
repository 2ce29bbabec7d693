#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <zlib.h>

#include "LoopbackServer.hpp"
#include "TestSupport.hpp"
#include "core/Base/Environment.hpp"
#include "core/Generator/HTTPSession.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta {
namespace {

using test::LoopbackServer;
using Send = LoopbackServer::Response::Send;

// Waits without sending, as long as the client is there.
void holdQuiet(const Send& send) {
    while (send("")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One byte every 50 ms, for ever: the answer never stalls long enough for an idle limit.
void trickle(const Send& send) {
    while (send("x")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void endless(const Send& send) {
    const std::string piece(1 << 16, 'y');
    while (send(piece)) {
    }
}

// A gzip stream of 1 GiB of zeros, about 1 MB on the wire, made as it is sent.
void inflating(const Send& send) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return;
    }
    std::string zeros(1 << 20, '\0');
    std::string out(1 << 16, '\0');
    bool going = true;
    for (int block = 0; block < 1024 && going; ++block) {
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(zeros.size());
        const int flush = block == 1023 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            const std::size_t made = out.size() - stream.avail_out;
            if (made > 0 && !send(std::string_view(out.data(), made))) {
                going = false;
                break;
            }
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
}

// Header lines for ever, a few hundred at a time.
void endlessHeaders(const Send& send) {
    for (int i = 0;; ++i) {
        std::string lines;
        for (int j = 0; j < 300; ++j) {
            lines += "X-Filler-" + std::to_string(i) + "-" + std::to_string(j) + ": " + std::string(200, 'h') + "\r\n";
        }
        if (!send(lines)) {
            return;
        }
    }
}

HTTPResult fetch(const LoopbackServer& server, double timeout) {
    HTTPRequest request;
    request.method = "POST";
    request.url = server.url("/v1/images/generations");
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test"}};
    request.body = "{}";
    request.timeout = timeout;
    return HTTPSession::shared()->send(request);
}

std::optional<std::size_t> statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return static_cast<std::size_t>(std::stoull(line.substr(prefix.size())));
        }
    }
    return std::nullopt;
}

// Peak resident memory since the last reset, in bytes; the reset sets the peak to what is resident
// now (or leaves it when the kernel refuses).
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Endless and inflating bodies are in the memory test below.
TEST(HTTPSession, HostileServersEndByTheDeadlineOrALimit) {
    const std::string timedOut = "The request timed out.";
    const std::string tooLarge = "The server's answer is too large.";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::function<void(const Send&)> stream;
        std::string description;
        bool inHeaders = false;
    };
    const std::vector<Case> cases = {
        {"silent after its headers", {{"Content-Length", "100"}}, holdQuiet, timedOut},
        {"one byte every 50 ms", {{"Content-Length", "1000000"}}, trickle, timedOut},
        // Refused from its declared length alone: the body never comes, so reading it would time out.
        {"a declared length past the limit", {{"Content-Length", "10000000000"}}, holdQuiet, tooLarge},
        {"endless header lines", {}, endlessHeaders, tooLarge, true},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](const LoopbackServer::Request&) {
            LoopbackServer::Response response;
            response.headers = c.headers;
            response.stream = c.stream;
            response.streamsHeaders = c.inHeaders;
            return response;
        });
        // The deadline is short where it is what ends the request, and long where the limit should.
        HTTPResult result = fetch(server, c.description == timedOut ? 1 : 60);
        ASSERT_TRUE(std::holds_alternative<HTTPTransportError>(result)) << c.name;
        const auto& error = std::get<HTTPTransportError>(result);
        EXPECT_EQ(error.description, c.description) << c.name;
        EXPECT_EQ(error.kind == HTTPTransportError::Kind::timedOut, c.description == timedOut) << c.name;
    }
}

TEST(HTTPSession, KeepsAnAnswerThatComesInManyPiecesWhole) {
    // Past the size where the body stops doubling and takes the limit's room, in uneven pieces.
    std::string sent;
    for (std::size_t i = 0; sent.size() < (3u << 20) + 12345; ++i) {
        sent += std::string(1 + (i * 7919) % 40000, static_cast<char>('a' + i % 26));
    }
    for (bool gzip : {false, true}) {
        LoopbackServer server([&](const LoopbackServer::Request&) {
            LoopbackServer::Response response;
            if (gzip) {
                response.headers = {{"Content-Encoding", "gzip"}};
                response.stream = [&](const Send& send) {
                    z_stream stream{};
                    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
                    std::string out(deflateBound(&stream, static_cast<uLong>(sent.size())), '\0');
                    stream.next_in = reinterpret_cast<Bytef*>(sent.data());
                    stream.avail_in = static_cast<uInt>(sent.size());
                    stream.next_out = reinterpret_cast<Bytef*>(out.data());
                    stream.avail_out = static_cast<uInt>(out.size());
                    deflate(&stream, Z_FINISH);
                    out.resize(out.size() - stream.avail_out);
                    deflateEnd(&stream);
                    send(out);
                };
            } else {
                response.stream = [&](const Send& send) {
                    for (std::size_t at = 0; at < sent.size(); at += 999) {
                        if (!send(std::string_view(sent).substr(at, 999))) {
                            return;
                        }
                    }
                };
            }
            return response;
        });
        HTTPResult result = fetch(server, 20);
        ASSERT_TRUE(std::holds_alternative<HTTPResponse>(result)) << gzip;
        const auto& response = std::get<HTTPResponse>(result);
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body == sent) << gzip << ": " << response.body.size() << " bytes of " << sent.size();
    }
}

// What a hostile answer costs in memory: the peak resident growth while the client reads an endless
// body, and again a gzip body that inflates to 1 GiB, each stopped at the body limit.
TEST(HTTPSession, AHostileAnswerHoldsNoMoreMemoryThanTheBodyLimit) {
    // The allocator's own bookkeeping (and the sanitizers' shadow of the body) come on top.
    constexpr std::size_t allowance = 32u << 20;
    // ThreadSanitizer's shadow takes twice the memory it watches.
    constexpr std::size_t bodies = test::underThreadSanitizer ? 3 : 1;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        void (*stream)(const Send&);
    };
    for (const Case& c : {Case{"an endless body", {}, endless},
                          Case{"a gzip body inflating to 1 GiB", {{"Content-Encoding", "gzip"}}, inflating}}) {
        LoopbackServer server([&](const LoopbackServer::Request&) {
            LoopbackServer::Response response;
            response.headers = c.headers;
            response.stream = c.stream;
            return response;
        });
        auto before = statusKilobytes("VmRSS");
        ASSERT_TRUE(before);
        resetPeak();
        HTTPResult result = fetch(server, 60);
        auto peak = statusKilobytes("VmHWM");
        ASSERT_TRUE(peak);
        ASSERT_TRUE(std::holds_alternative<HTTPTransportError>(result)) << c.name;
        EXPECT_EQ(std::get<HTTPTransportError>(result).description, "The server's answer is too large.") << c.name;
        const std::size_t growth = *peak > *before ? (*peak - *before) * 1024 : 0;
        std::cout << c.name << ": peak resident growth "  << (growth >> 20) << " MiB (body limit "
                  << (HTTPSession::bodyLimit >> 20) << " MiB)\n";
        EXPECT_LT(growth, bodies * HTTPSession::bodyLimit + allowance) << c.name;
    }
}

TEST(HTTPSession, ADirectRequestNeverGoesThroughTheEnvironmentsProxy) {
    LoopbackServer endpoint([](const LoopbackServer::Request&) { return LoopbackServer::Response{200, {}, "{}"}; });
    LoopbackServer proxy([](const LoopbackServer::Request&) { return LoopbackServer::Response{502, {}, "proxied"}; });
    test::ScopedEnv noProxy("no_proxy", nullptr);
    test::ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    for (const char* variable : {"http_proxy", "ALL_PROXY", "all_proxy"}) {
        SCOPED_TRACE(variable);
        test::ScopedEnv named(variable, proxy.url().c_str());
        for (bool direct : {false, true}) {
            const std::size_t before = proxy.requests().size();
            HTTPRequest request;
            request.url = endpoint.url("/v1/models");
            request.headers = {{"Authorization", "Bearer sk-handed-over"}};
            request.direct = direct;
            request.timeout = 30;
            HTTPResult result = HTTPSession::shared()->send(request);
            ASSERT_TRUE(std::holds_alternative<HTTPResponse>(result)) << std::get<HTTPTransportError>(result).description;
            const auto& response = std::get<HTTPResponse>(result);
            if (direct) {
                EXPECT_EQ(response.status, 200);
                EXPECT_EQ(proxy.requests().size(), before) << "the key went through the proxy";
                EXPECT_EQ(endpoint.requests().back().headers["authorization"], "Bearer sk-handed-over");
            } else {
                // Without it the environment's proxy is used: what the test above would catch.
                EXPECT_EQ(response.status, 502);
                EXPECT_EQ(proxy.requests().size(), before + 1);
            }
        }
    }
}

TEST(HTTPSession, AKeyGoesInClearOnlyToThisComputer) {
    LoopbackServer endpoint([](const LoopbackServer::Request&) { return LoopbackServer::Response{200, {}, "{}"}; });
    struct Case {
        std::string url;
        bool withKey;
        bool refused;
    };
    const Case cases[] = {
        {endpoint.url("/v1/models"), true, false},
        {"http://localhost:" + std::to_string(endpoint.port()) + "/v1/models", true, false},
        // Refused before anything is sent: no name is even looked up.
        {"http://images.example.invalid/v1/models", true, true},
        {"HTTP://images.example.invalid/v1/models", true, true},
        {"ftp://images.example.invalid/v1/models", true, true},
        // Without a key plain http goes wherever it is sent (this one finds no such host).
        {"http://images.example.invalid/v1/models", false, false},
    };
    for (const auto& c : cases) {
        HTTPRequest request;
        request.url = c.url;
        if (c.withKey) {
            request.headers = {{"authorization", "Bearer sk-test"}};
        }
        request.timeout = 10;
        HTTPResult result = HTTPSession::shared()->send(request);
        const auto* error = std::get_if<HTTPTransportError>(&result);
        const bool refused =
            error != nullptr && error->description.find("would send a key unencrypted") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << c.url << (error ? ": " + error->description : std::string());
    }
}

// A request leaves nothing of the TLS layer's per-thread state behind on its thread. A thread
// pool's worker may end after the process began to exit, once OpenSSL's own clean-up has let go
// of its per-thread slots, and whatever the thread still held is then lost (the leak checker of a
// sanitized build reports it, and the helper's status says so).
TEST(HTTPSession, ARequestLeavesNoStateForAThreadThatEndsAfterExit) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::Response{200, {}, "ok"}; });
    const Subprocess::Output run =
        Subprocess::run(test::helperPath("late_thread_request"), {server.url("/v1/models")}, currentEnvironment(), 60);
    EXPECT_EQ(run.stdout_, "200\n");
    EXPECT_EQ(run.status, 0) << run.stderr_;
    EXPECT_EQ(run.stderr_.find("LeakSanitizer"), std::string::npos) << run.stderr_;
}

} // namespace
} // namespace korvanta
