#include "MessagesStandIn.hpp"

#include <chrono>
#include <thread>

namespace korvanta::test {

namespace {

using nlohmann::json;

std::string event(const std::string& name, const json& data) {
    return "event: " + name + "\ndata: " + data.dump() + "\n\n";
}

json usage(int output) { return {{"input_tokens", 12}, {"output_tokens", output}}; }

std::string blockText(const json& content) {
    if (content.is_string()) {
        return content.get<std::string>();
    }
    std::string out;
    if (!content.is_array()) {
        return out;
    }
    for (const auto& block : content) {
        if (!block.is_object()) {
            continue;
        }
        if (auto text = block.find("text"); text != block.end() && text->is_string()) {
            out += text->get<std::string>() + "\n";
        }
        if (auto inner = block.find("content"); inner != block.end()) {
            out += blockText(*inner);
        }
        if (auto input = block.find("input"); input != block.end()) {
            out += input->dump() + "\n";
        }
    }
    return out;
}

} // namespace

MessagesStandIn::Reply MessagesStandIn::Reply::says(std::string text) {
    Reply reply;
    reply.text = std::move(text);
    return reply;
}

MessagesStandIn::Reply MessagesStandIn::Reply::toolUse(std::string tool, json input, std::string text) {
    Reply reply;
    reply.text = std::move(text);
    reply.tool = std::move(tool);
    reply.input = std::move(input);
    return reply;
}

MessagesStandIn::Reply MessagesStandIn::Reply::bash(std::string command, std::string text) {
    return toolUse("Bash", {{"command", std::move(command)}, {"description", "Run a command"}}, std::move(text));
}

MessagesStandIn::Reply MessagesStandIn::Reply::write(std::string path, std::string content) {
    return toolUse("Write", {{"file_path", std::move(path)}, {"content", std::move(content)}});
}

MessagesStandIn::Reply MessagesStandIn::Reply::error(int status, std::string type) {
    Reply reply;
    reply.status = status;
    reply.errorType = std::move(type);
    return reply;
}

MessagesStandIn::Reply MessagesStandIn::Reply::hold(std::string text) {
    Reply reply;
    reply.text = std::move(text);
    reply.held = true;
    return reply;
}

MessagesStandIn::MessagesStandIn(std::vector<Reply> script)
    : script_(script.begin(), script.end()),
      server_(std::make_unique<LoopbackServer>([this](const LoopbackServer::Request& request) { return answer(request); })) {}

MessagesStandIn::~MessagesStandIn() { server_.reset(); }

void MessagesStandIn::script(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), replies.begin(), replies.end());
}

std::vector<json> MessagesStandIn::turns() const {
    std::lock_guard lock(mutex_);
    return turns_;
}

bool MessagesStandIn::received(std::string_view text) const {
    for (const auto& request : server_->requests()) {
        if (request.body.find(text) != std::string::npos || request.path.find(text) != std::string::npos) {
            return true;
        }
        for (const auto& [name, value] : request.headers) {
            if (value.find(text) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

std::string MessagesStandIn::conversationText(const json& body) {
    std::string out;
    if (auto messages = body.find("messages"); messages != body.end() && messages->is_array()) {
        for (const auto& message : *messages) {
            if (message.is_object() && message.contains("content")) {
                out += blockText(message["content"]);
            }
        }
    }
    return out;
}

std::string MessagesStandIn::systemText(const json& body) {
    auto system = body.find("system");
    return system == body.end() ? std::string() : blockText(*system);
}

LoopbackServer::Response MessagesStandIn::answer(const LoopbackServer::Request& request) {
    LoopbackServer::Response response;
    const std::string path = request.path.substr(0, request.path.find('?'));
    if (request.method != "POST" || path != "/v1/messages") {
        // Reachability checks and the like: the service is there.
        response.status = request.method == "HEAD" ? 200 : 404;
        return response;
    }
    const json body = json::parse(request.body, nullptr, false);
    const bool loop = body.is_object() && body.contains("tools") && body["tools"].is_array() && !body["tools"].empty();
    Reply reply = Reply::says("Nothing more is scripted.");
    std::string id;
    if (loop) {
        std::lock_guard lock(mutex_);
        turns_.push_back(body);
        if (!script_.empty()) {
            reply = std::move(script_.front());
            script_.pop_front();
        }
        id = "msg_standin_" + std::to_string(++messages_);
    } else {
        reply = Reply::says("Stand-in");
        id = "msg_standin_side_" + std::to_string(++sideMessages_);
    }
    if (reply.status != 200) {
        response.status = reply.status;
        response.headers = {{"Content-Type", "application/json"}, {"request-id", "req_" + id}};
        response.body = json{{"type", "error"},
                             {"error", {{"type", reply.errorType}, {"message", "Stand-in " + reply.errorType}}},
                             {"request_id", "req_" + id}}
                            .dump();
        return response;
    }
    const std::string model = body.is_object() && body.contains("model") && body["model"].is_string()
                                  ? body["model"].get<std::string>()
                                  : "claude-stand-in";
    response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"},
                        {"request-id", "req_" + id}};
    response.stream = [this, reply, model, id](const LoopbackServer::Response::Send& send) {
        std::string out = event("message_start", {{"type", "message_start"},
                                                  {"message",
                                                   {{"id", id},
                                                    {"type", "message"},
                                                    {"role", "assistant"},
                                                    {"model", model},
                                                    {"content", json::array()},
                                                    {"stop_reason", nullptr},
                                                    {"stop_sequence", nullptr},
                                                    {"usage", usage(1)}}}});
        int index = 0;
        if (!reply.text.empty()) {
            out += event("content_block_start", {{"type", "content_block_start"},
                                                 {"index", index},
                                                 {"content_block", {{"type", "text"}, {"text", ""}}}});
            out += event("content_block_delta", {{"type", "content_block_delta"},
                                                 {"index", index},
                                                 {"delta", {{"type", "text_delta"}, {"text", reply.text}}}});
            if (reply.held) {
                if (!send(out)) {
                    return;
                }
                ++holding_;
                // Open until the agent goes away or the stand-in ends.
                while (send("")) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                --holding_;
                return;
            }
            out += event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
            ++index;
        }
        if (!reply.tool.empty()) {
            out += event("content_block_start",
                         {{"type", "content_block_start"},
                          {"index", index},
                          {"content_block",
                           {{"type", "tool_use"}, {"id", "toolu_" + id}, {"name", reply.tool}, {"input", json::object()}}}});
            out += event("content_block_delta",
                         {{"type", "content_block_delta"},
                          {"index", index},
                          {"delta", {{"type", "input_json_delta"}, {"partial_json", reply.input.dump()}}}});
            out += event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
        }
        out += event("message_delta", {{"type", "message_delta"},
                                       {"delta", {{"stop_reason", reply.tool.empty() ? "end_turn" : "tool_use"},
                                                  {"stop_sequence", nullptr}}},
                                       {"usage", usage(8)}});
        out += event("message_stop", {{"type", "message_stop"}});
        send(out);
    };
    return response;
}

} // namespace korvanta::test
