#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "LoopbackServer.hpp"

namespace korvanta::test {

// A loopback stand-in of the model service Codex talks to (the Responses API): every POST to
// /v1/responses answers with the next scripted step, streamed as server-sent events the way the
// service streams them (response.created, the output items, response.completed). A step is one
// model reply: a text, a command the model runs (`exec_command`), a patch (`apply_patch`), an
// error status, or a reply that never comes (to be interrupted). Once the script is used up every
// request gets the text "Done.". Every request body is kept, so a test can tell what reached the
// model (and what never did). Its ids (responses, items, calls) follow the script, so what codex
// writes does not change from one run to the next.
//
//     ResponsesStandIn model;
//     model.script({Step::command("ls -la", project), Step::text("Listed.")});
//     model.writeCodexHome(home);     // config.toml pointing codex at the stand-in
class ResponsesStandIn {
public:
    struct Step {
        enum class Kind { text, command, patch, status, hang };
        Kind kind = Kind::text;
        std::string content;       // text: the reply; patch: the patch; status: the body
        nlohmann::json arguments;  // command: the tool call's arguments
        int status = 200;

        static Step text(std::string reply);
        // The model asks to run `command`, in `workdir` when one is given.
        static Step command(std::string command, const std::filesystem::path& workdir = {});
        // The model edits files with a patch in Codex's patch format ("*** Begin Patch" ...).
        static Step patch(std::string patch);
        // A patch that adds one file with the given lines.
        static Step addFile(const std::filesystem::path& file, std::string_view content);
        // The service answers with an error status and a JSON error body.
        static Step error(int status, std::string message, std::string code);
        // The reply never comes: the answer's headers never end (until the client hangs up).
        static Step hang();
    };

    ResponsesStandIn();
    ResponsesStandIn(const ResponsesStandIn&) = delete;
    ResponsesStandIn& operator=(const ResponsesStandIn&) = delete;

    // Appends steps to the script.
    void script(std::vector<Step> steps);
    // "http://127.0.0.1:<port>/v1": the provider's base_url.
    std::string baseURL() const;
    // Writes <home>/config.toml: a model provider named "standin" at this stand-in (Responses
    // API, no retries), chosen with `model`, and `extra` TOML appended.
    void writeCodexHome(const std::filesystem::path& home, const std::string& model = "gpt-5.5",
                        const std::string& extra = "") const;
    // The bodies of the model requests received so far, in order.
    std::vector<std::string> bodies() const;
    std::size_t requests() const;
    // Whether any request body holds `text` (a secret that must never reach the model, say).
    bool received(std::string_view text) const;
    // The output a tool call of a later request carried back to the model, by the call's id
    // (the `function_call_output` / `custom_tool_call_output` items); empty when none did.
    std::string toolOutput(const std::string& callID) const;
    // The id the stand-in gave to the tool call of the step at `index` of the script.
    static std::string callID(std::size_t index);

private:
    LoopbackServer::Response answer(const LoopbackServer::Request& request);

    mutable std::mutex lock_;
    std::deque<Step> steps_;
    std::size_t served_ = 0;
    std::vector<std::string> bodies_;
    LoopbackServer server_;
};

} // namespace korvanta::test
