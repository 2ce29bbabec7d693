/*
 * Plays scripted model replies to codex over loopback HTTP. The Step factories build replies as
 * plain data and script() queues them; answer(), the server's request handler, records the body,
 * takes the front step and turns it into a response. The queue, the recorded bodies and the served
 * count are shared between answer() and the methods a test calls, and lock_ guards them. Streamed
 * replies come from a callback with its own copy of the step, so lock_ is not held while bytes go
 * out.
 */
#include "ResponsesStandIn.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace korvanta::test {

namespace {

using json = nlohmann::json;

// dump() escapes line breaks inside strings, so the payload stays on one `data:` line; the blank
// line at the end closes the event. Throws when `data` has no "type".
std::string event(const json& data) {
    return "event: " + data.at("type").get<std::string>() + "\ndata: " + data.dump() + "\n\n";
}

// Fixed counts, with the total kept equal to input plus output: 10 + 5 = 15.
json usage() {
    return {{"input_tokens", 10},
            {"input_tokens_details", {{"cached_tokens", 0}}},
            {"output_tokens", 5},
            {"output_tokens_details", {{"reasoning_tokens", 0}}},
            {"total_tokens", 15}};
}

} // namespace

ResponsesStandIn::Step ResponsesStandIn::Step::text(std::string reply) {
    Step step;
    step.kind = Kind::text;
    step.content = std::move(reply);
    return step;
}

ResponsesStandIn::Step ResponsesStandIn::Step::command(std::string command, const std::filesystem::path& workdir) {
    Step step;
    step.kind = Kind::command;
    step.arguments = {{"cmd", std::move(command)}};
    // Without a workdir the key is left out, so the call carries only "cmd".
    if (!workdir.empty()) {
        step.arguments["workdir"] = workdir.string();
    }
    return step;
}

ResponsesStandIn::Step ResponsesStandIn::Step::patch(std::string patch) {
    Step step;
    step.kind = Kind::patch;
    step.content = std::move(patch);
    return step;
}

// Each line of `content` becomes a `+` line. "a\nb" and "a\nb\n" both give "+a" and "+b", since a
// final line break leaves `start` at the end and the loop stops. An empty line in between gives a
// lone "+", and empty content gives no lines.
ResponsesStandIn::Step ResponsesStandIn::Step::addFile(const std::filesystem::path& file, std::string_view content) {
    std::string patch = "*** Begin Patch\n*** Add File: " + file.string() + "\n";
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        patch += "+" + std::string(content.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    patch += "*** End Patch\n";
    return Step::patch(std::move(patch));
}

ResponsesStandIn::Step ResponsesStandIn::Step::error(int status, std::string message, std::string code) {
    Step step;
    step.kind = Kind::status;
    step.status = status;
    step.content = json{{"error", {{"message", std::move(message)},
                                {"type", "invalid_request_error"},
                                {"param", nullptr},
                                {"code", std::move(code)}}}}
                    .dump();
    return step;
}

ResponsesStandIn::Step ResponsesStandIn::Step::hang() {
    Step step;
    step.kind = Kind::hang;
    return step;
}

// server_ is the last member declared, so the lock, the queue and the records exist before the
// handler can be called, and the server is destroyed before them. Keep it last.
ResponsesStandIn::ResponsesStandIn() : server_([this](const LoopbackServer::Request& request) { return answer(request); }) {}

void ResponsesStandIn::script(std::vector<Step> steps) {
    std::lock_guard guard(lock_);
    for (auto& step : steps) {
        steps_.push_back(std::move(step));
    }
}

std::string ResponsesStandIn::baseURL() const { return server_.url("/v1"); }

// `extra` goes above the provider's table because a TOML key belongs to the table header before
// it: a top-level key written further down would land in that table. dump() supplies quotes and
// escapes. An existing config.toml is replaced.
void ResponsesStandIn::writeCodexHome(const std::filesystem::path& home, const std::string& model,
                                      const std::string& extra) const {
    std::filesystem::create_directories(home);
    std::ofstream out(home / "config.toml", std::ios::binary | std::ios::trunc);
    // Retries are off because each model request takes a step: a retry would use up the step meant
    // for the next request.
    out << "model = " << json(model).dump() << "\n"
        << "model_provider = \"standin\"\n"
        << extra << "\n"
        << "[model_providers.standin]\n"
        << "name = \"Stand-in\"\n"
        << "base_url = " << json(baseURL()).dump() << "\n"
        << "wire_api = \"responses\"\n"
        << "request_max_retries = 0\n"
        << "stream_max_retries = 0\n";
}

std::vector<std::string> ResponsesStandIn::bodies() const {
    std::lock_guard guard(lock_);
    return bodies_;
}

std::size_t ResponsesStandIn::requests() const {
    std::lock_guard guard(lock_);
    return bodies_.size();
}

bool ResponsesStandIn::received(std::string_view text) const {
    std::lock_guard guard(lock_);
    for (const auto& body : bodies_) {
        if (body.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string ResponsesStandIn::toolOutput(const std::string& callID) const {
    // Works on the copy bodies() returns: lock_ is not recursive, so holding it here while calling
    // bodies() would deadlock. The oldest matching item wins.
    for (const auto& body : bodies()) {
        // With exceptions off, a body that is not JSON parses to a discarded value, which fails
        // is_object() and is skipped.
        const json request = json::parse(body, nullptr, false);
        if (!request.is_object() || !request.contains("input") || !request["input"].is_array()) {
            continue;
        }
        for (const auto& item : request["input"]) {
            const std::string type = item.value("type", "");
            if ((type == "function_call_output" || type == "custom_tool_call_output") && item.value("call_id", "") == callID) {
                const json& output = item["output"];
                return output.is_string() ? output.get<std::string>() : output.dump();
            }
        }
    }
    return {};
}

// The index counts from 0 and the id from 1, so step 0 has "call_1".
std::string ResponsesStandIn::callID(std::size_t index) { return "call_" + std::to_string(index + 1); }

LoopbackServer::Response ResponsesStandIn::answer(const LoopbackServer::Request& request) {
    // A prefix test, so longer paths that start this way are accepted too. A request refused here
    // is not recorded and takes no step, so it does not shift the ids.
    if (request.method != "POST" || request.path.rfind("/v1/responses", 0) != 0) {
        return {404, {{"Content-Type", "application/json"}}, R"({"error":{"message":"not found"}})"};
    }
    Step step;
    std::size_t index = 0;
    {
        // Recording, numbering and taking the step share one lock, so the nth body, the nth index
        // and the nth step belong together even when requests overlap. Numbering goes on after the
        // script has run out.
        std::lock_guard guard(lock_);
        bodies_.push_back(request.body);
        index = served_++;
        if (!steps_.empty()) {
            step = std::move(steps_.front());
            steps_.pop_front();
        } else {
            step = Step::text("Done.");
        }
    }
    if (step.kind == Step::Kind::status) {
        return {step.status, {{"Content-Type", "application/json"}}, step.content};
    }
    const std::string response = "resp_" + std::to_string(index + 1);
    LoopbackServer::Response reply;
    reply.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    if (step.kind == Step::Kind::hang) {
        // The service never gets to its answer: not even the headers end, so what codex does
        // before it is stopped does not hang on how far it got with a reply.
        reply.streamsHeaders = true;
        reply.stream = [](const LoopbackServer::Response::Send& send) {
            while (send("")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        return reply;
    }
    // Captured by value: this runs after answer() has returned, when its local step is gone.
    reply.stream = [step, index, response](const LoopbackServer::Response::Send& send) {
        if (!send(event({{"type", "response.created"}, {"response", {{"id", response}}}}))) {
            return;
        }
        json item;
        if (step.kind == Step::Kind::text) {
            const std::string id = "msg_" + std::to_string(index + 1);
            json started = {{"type", "message"}, {"id", id}, {"role", "assistant"}, {"status", "in_progress"}, {"content", json::array()}};
            send(event({{"type", "response.output_item.added"}, {"output_index", 0}, {"item", started}}));
            send(event({{"type", "response.output_text.delta"}, {"item_id", id}, {"output_index", 0}, {"content_index", 0},
                        {"delta", step.content}}));
            item = {{"type", "message"},
                    {"id", id},
                    {"role", "assistant"},
                    {"status", "completed"},
                    {"content", json::array({{{"type", "output_text"}, {"text", step.content}, {"annotations", json::array()}}})}};
        } else if (step.kind == Step::Kind::command) {
            // `arguments` is a string that holds JSON, not a nested object, hence the dump().
            item = {{"type", "function_call"},
                    {"id", "fc_" + std::to_string(index + 1)},
                    {"call_id", callID(index)},
                    {"name", "exec_command"},
                    {"arguments", step.arguments.dump()}};
            send(event({{"type", "response.output_item.added"}, {"output_index", 0}, {"item", item}}));
        } else {
            // Only a patch gets here, since status and hang steps have returned above. Its input
            // is the raw patch text, not JSON.
            item = {{"type", "custom_tool_call"},
                    {"id", "ctc_" + std::to_string(index + 1)},
                    {"call_id", callID(index)},
                    {"name", "apply_patch"},
                    {"input", step.content}};
            send(event({{"type", "response.output_item.added"}, {"output_index", 0}, {"item", item}}));
        }
        send(event({{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}}));
        send(event({{"type", "response.completed"}, {"response", {{"id", response}, {"usage", usage()}}}}));
    };
    return reply;
}

} // namespace korvanta::test
