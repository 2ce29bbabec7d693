#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Layers/LayerPlan.hpp"

namespace korvanta {

// The checker of plan.json bytes and the store that keeps a build folder's plan with its
// earlier rounds.
class PlanFile {
public:
    static constexpr std::int64_t tile = 1024;
    static constexpr std::size_t maxLayers = 8;
    static constexpr std::size_t maxChecks = 8;
    static const std::set<std::string>& reservedNames();
    static const std::set<std::string>& knownKeys();
    static const std::set<std::string>& groundKeys();
    static const std::set<std::string>& layerKeys();

    // A plan that may drive a build, with the warnings found on the way (in the order found).
    struct Checked {
        LayerPlan plan;
        std::vector<std::string> warnings;

        friend bool operator==(const Checked&, const Checked&) = default;
    };

    // A plan that may not drive a build: every problem found, in the order found (never empty).
    class Invalid : public std::exception {
    public:
        explicit Invalid(std::vector<std::string> problems);

        const std::vector<std::string>& problems() const { return problems_; }
        // "plan.json is not valid:", then one "  - <problem>" line per problem.
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Invalid& a, const Invalid& b) { return a.problems_ == b.problems_; }

    private:
        std::vector<std::string> problems_;
        std::string description_;
    };

    // Checks plan.json bytes with every rule; throws Invalid and nothing else.
    static Checked check(std::string_view data);

    // 1 to 32 bytes, each a-z, 0-9 or "-".
    static bool validName(std::string_view name);

    // The problems of one layer's "dark" value.
    static std::vector<std::string> darkCopyProblems(const nlohmann::json& value);

    // Stores data as folder/plan.json. A different current plan (compared as JSON) is first
    // kept as rounds/plan-<N>.json, whose path is returned; nothing is returned when no plan
    // was kept. Storing the same plan again changes nothing. Throws StoreError.
    static std::optional<std::filesystem::path> store(std::string_view data, const std::filesystem::path& folder);

    // Moves planFile into the rounds folder as plan-<number>.json, or under the next free number
    // when that name is taken; an existing file is never replaced. Returns the round file.
    // Throws StoreError.
    static std::filesystem::path moveToRound(const std::filesystem::path& planFile,
                                             const std::filesystem::path& rounds, std::int64_t number);

    // True when both parse as JSON objects or arrays holding equal values (key order and white
    // space aside; 1 equals 1.0), or, when either does not parse, when the bytes are identical.
    static bool sameJSON(std::string_view a, std::string_view b);
};

} // namespace korvanta
