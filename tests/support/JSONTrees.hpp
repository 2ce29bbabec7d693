#pragma once

#include <nlohmann/json.hpp>

namespace korvanta::test {

// Equal as nlohmann sees it, with every value of the same type (an unsigned 1 is not an integer
// 1, nor 1.0) and members in the same order.
bool sameJSONTree(const nlohmann::json& a, const nlohmann::json& b);

} // namespace korvanta::test
