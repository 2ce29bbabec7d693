#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "LoopbackServer.hpp"

namespace korvanta::test {

// A stand-in of Anthropic's Messages API on 127.0.0.1, for Claude Code run with
// ANTHROPIC_BASE_URL set to `baseURL()`. Each request of the agent's own loop (one that offers
// tools) takes the next scripted reply, streamed as the service streams it (message_start, a
// content block per part with its deltas, message_delta, message_stop); with the script used up
// it answers "Nothing more is scripted.". Other requests (the agent's side questions) get a short
// text and take nothing from the script. Every request is kept, so a test can tell what reached
// the model and what never did. The loop's messages are numbered in their order
// ("msg_standin_<n>") and the side questions apart ("msg_standin_side_<n>"), so a side question
// that comes early or late changes no id of the loop.
//
//     MessagesStandIn model({MessagesStandIn::Reply::bash("ls"), MessagesStandIn::Reply::text("Done.")});
class MessagesStandIn {
public:
    struct Reply {
        // A text part, then at most one tool call (the turn stops for the tool then).
        std::string text;
        std::string tool;
        nlohmann::json input = nlohmann::json::object();
        // An error answer instead of a message: the HTTP status and the error's type.
        int status = 200;
        std::string errorType;
        // The stream stops after its first text delta and stays open until the agent leaves.
        bool held = false;

        static Reply says(std::string text);
        static Reply toolUse(std::string tool, nlohmann::json input, std::string text = {});
        // A Bash call of `command`.
        static Reply bash(std::string command, std::string text = {});
        // A Write of `content` to `path`.
        static Reply write(std::string path, std::string content);
        static Reply error(int status, std::string type);
        // Streams `text`'s start, then keeps the answer open (for an interrupt).
        static Reply hold(std::string text);
    };

    explicit MessagesStandIn(std::vector<Reply> script = {});
    ~MessagesStandIn();
    MessagesStandIn(const MessagesStandIn&) = delete;
    MessagesStandIn& operator=(const MessagesStandIn&) = delete;

    // Adds replies to the end of the script.
    void script(std::vector<Reply> replies);
    // "http://127.0.0.1:<port>".
    std::string baseURL() const { return server_->url(); }

    // The bodies of the loop's requests (those that took a scripted reply), in order.
    std::vector<nlohmann::json> turns() const;
    // Every request the agent made, side questions and preflight checks included.
    std::vector<LoopbackServer::Request> requests() const { return server_->requests(); }
    // Some request (headers or body) holds `text`.
    bool received(std::string_view text) const;
    // A held reply's stream is open.
    bool holding() const { return holding_.load() > 0; }

    // The text of every message a request body holds, tool results included, in order.
    static std::string conversationText(const nlohmann::json& body);
    // The system prompt's text of a request body.
    static std::string systemText(const nlohmann::json& body);

private:
    LoopbackServer::Response answer(const LoopbackServer::Request& request);

    mutable std::mutex mutex_;
    std::deque<Reply> script_;
    std::vector<nlohmann::json> turns_;
    std::atomic<int> holding_{0};
    std::atomic<int> messages_{0};
    std::atomic<int> sideMessages_{0};
    // Last: the server's threads use the members above.
    std::unique_ptr<LoopbackServer> server_;
};

} // namespace korvanta::test
