#include "core/Base/JSONWriter.hpp"

namespace korvanta {

std::string JSONWriter::write(const nlohmann::json& value, Options options) {
    std::string text = value.dump(options.pretty ? 2 : -1, ' ', false,
                                  options.replaceInvalidUTF8 ? nlohmann::json::error_handler_t::replace
                                                             : nlohmann::json::error_handler_t::strict);
    if (!options.escapeSlashes) {
        return text;
    }
    // A "/" can only stand inside a string in JSON text, so every one of them is escaped.
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/') {
            escaped += "\\/";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace korvanta
