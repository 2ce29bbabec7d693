#include "core/Skill/KorvantaVersion.hpp"

#include <charconv>
#include <vector>

#include "core/Base/TextRules.hpp"

namespace korvanta {

KorvantaVersion KorvantaVersion::current() {
    static const KorvantaVersion version = *parse(currentText);
    return version;
}

std::optional<KorvantaVersion> KorvantaVersion::parse(std::string_view text) {
    const std::string trimmed = TextRules::trimmed(text);
    std::string_view core(trimmed);
    if (auto cut = core.find_first_of("-+"); cut != std::string_view::npos) {
        core = core.substr(0, cut);
    }
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = core.find('.', start);
        const std::string_view piece = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty()) {
            return std::nullopt;
        }
        for (char c : piece) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error != std::errc() || end != piece.data() + piece.size()) {
            return std::nullopt;
        }
        parts.push_back(value);
        if (parts.size() > 3) {
            return std::nullopt;
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    parts.resize(3, 0);
    return KorvantaVersion{parts[0], parts[1], parts[2]};
}

std::string KorvantaVersion::description() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

} // namespace korvanta
