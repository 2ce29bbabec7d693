// Feeds arbitrary bytes to the quick JSON reader of state files: whatever it reads, nlohmann's
// parser must read from the same bytes into the same tree, value types included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Base/JSONReader.hpp"

using namespace korvanta;
using json = nlohmann::json;

namespace {

bool sameTree(const json& a, const json& b) {
    if (a.type() != b.type() || a != b) {
        return false;
    }
    if (a.is_object()) {
        for (auto ai = a.begin(), bi = b.begin(); ai != a.end(); ++ai, ++bi) {
            if (ai.key() != bi.key() || !sameTree(*ai, *bi)) {
                return false;
            }
        }
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto read = JSONReader::read(bytes);
    if (!read) {
        return 0;
    }
    json full = json::parse(bytes, nullptr, false);
    if (full.is_discarded() || !sameTree(*read, full)) {
        __builtin_trap();
    }
    return 0;
}
