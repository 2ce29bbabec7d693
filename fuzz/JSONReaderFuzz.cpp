// Feeds arbitrary bytes to the quick JSON reader of state files: whatever it reads, nlohmann's
// parser must read from the same bytes into the same tree, value types included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "JSONTrees.hpp"
#include "core/Base/JSONReader.hpp"

using namespace korvanta;
using json = nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto read = JSONReader::read(bytes);
    if (!read) {
        return 0;
    }
    json full = json::parse(bytes, nullptr, false);
    if (full.is_discarded() || !test::sameJSONTree(*read, full)) {
        __builtin_trap();
    }
    return 0;
}
