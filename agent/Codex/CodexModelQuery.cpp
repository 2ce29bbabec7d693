/*
 * Runs the model question as a small state machine: handshake first, then one page request at a
 * time until no cursor is left, the page limit is reached or an error arrives. Only the reply to
 * the id in waiting_ moves it on.
 */
#include "agent/Codex/CodexModelQuery.hpp"

#include <algorithm>

#include "agent/Codex/CodexModels.hpp"
#include "agent/Codex/CodexRPC.hpp"

namespace korvanta::agent {

std::string CodexModelQuery::start() {
    waiting_ = nextID_;
    ++nextID_;
    return CodexRPC::initialize(*waiting_, version_);
}

std::string CodexModelQuery::request(const std::optional<std::string>& cursor) {
    waiting_ = nextID_;
    ++nextID_;
    return CodexRPC::modelList(*waiting_, cursor);
}

std::vector<std::string> CodexModelQuery::receive(std::string_view line) {
    if (finished_) {
        return {};
    }
    auto reply = awaitedReply(line, waiting_);
    if (!reply) {
        return {};
    }
    if (reply->contains("error")) {
        finished_ = true;
        failed_ = true;
        return {};
    }
    auto found = reply->find("result");
    nlohmann::json result = found != reply->end() && found->is_object() ? *found : nlohmann::json::object();
    // Ids count up from 0, so id 0 is the handshake, provided start() is called once and first.
    if (*waiting_ == 0) {
        return {CodexRPC::initialized(), request(std::nullopt)};
    }
    CodexModels::Page page = CodexModels::decode(result);
    // Fixing the count here limits the duplicate check to earlier pages; two equal ids within one
    // page both stay.
    std::size_t before = models_.size();
    for (auto& model : page.models) {
        bool known = std::any_of(models_.begin(), models_.begin() + static_cast<std::ptrdiff_t>(before),
                                 [&](const CodexModel& earlier) { return earlier.id == model.id; });
        if (!known) {
            models_.push_back(std::move(model));
        }
    }
    ++pages_;
    // After the fifth page a further cursor is ignored, and the query ends without counting as
    // failed.
    if (page.next && pages_ < maxPages) {
        return {request(page.next)};
    }
    finished_ = true;
    return {};
}

} // namespace korvanta::agent
