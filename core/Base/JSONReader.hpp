#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvanta {

// A quick reader for the JSON text state files hold. It builds the very tree nlohmann's parser
// builds from the same text (the same value types, the last of two equal keys kept), without its
// token buffer and locale-aware number reading, or gives up wherever the text strays from the
// forms it knows: anything malformed, a byte order mark, an escaped surrogate, a number out of
// its type's range, nesting deeper than 256. What it gives up on is for the full parser, which
// accepts or rejects it with its own error text.
class JSONReader {
public:
    static std::optional<nlohmann::json> read(std::string_view text);
};

} // namespace korvanta
