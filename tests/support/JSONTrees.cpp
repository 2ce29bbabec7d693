#include "JSONTrees.hpp"

namespace korvanta::test {

bool sameJSONTree(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type() || a != b) {
        return false;
    }
    if (a.is_object()) {
        for (auto ai = a.begin(), bi = b.begin(); ai != a.end(); ++ai, ++bi) {
            if (ai.key() != bi.key() || !sameJSONTree(*ai, *bi)) {
                return false;
            }
        }
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameJSONTree(a[i], b[i])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace korvanta::test
