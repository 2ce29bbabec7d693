#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/Codex/CodexModel.hpp"
#include "agent/Codex/CodexQuery.hpp"

namespace korvanta::agent {

// Asks a `codex app-server` for its models, page by page ("model/list"), at most maxPages pages.
class CodexModelQuery : public CodexQuery {
public:
    static constexpr int maxPages = 5;

    explicit CodexModelQuery(std::string version) : version_(std::move(version)) {}

    std::string start() override;
    std::vector<std::string> receive(std::string_view line) override;
    bool finished() const override { return finished_; }

    // The models received so far, in order (a failed query's models are not to be offered).
    const std::vector<CodexModel>& models() const { return models_; }
    // The server answered with an error.
    bool failed() const { return failed_; }
    const std::string& version() const { return version_; }
    std::int64_t nextID() const { return nextID_; }
    int pages() const { return pages_; }
    std::optional<std::int64_t> waiting() const { return waiting_; }

private:
    std::string request(const std::optional<std::string>& cursor);

    std::vector<CodexModel> models_;
    bool finished_ = false;
    bool failed_ = false;
    std::string version_;
    std::int64_t nextID_ = 0;
    int pages_ = 0;
    std::optional<std::int64_t> waiting_;
};

} // namespace korvanta::agent
