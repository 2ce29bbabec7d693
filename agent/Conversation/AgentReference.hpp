#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// One icon that a user turn points at. Its line in the reference block placed ahead of the
// prompt, and the reading of that block back out of a past prompt, live here.
struct AgentReference {
    std::string set;
    std::string slug;
    std::string title;
    std::string imagePath;

    static constexpr std::string_view header = "Referenced icons:";

    // set + "/" + slug
    std::string id() const;
    // - "Title" (set-001/slug) /abs/path.png
    std::string line() const;

    // The header line and one line per reference, joined by line feeds; none for no references.
    static std::optional<std::string> block(const std::vector<AgentReference>& references);
    // The block, a blank line and the text; the text alone without references.
    static std::string prompt(std::string_view text, const std::vector<AgentReference>& references);

    struct Split {
        std::vector<std::string> references;  // titles, in block order
        std::string text;
        bool operator==(const Split&) const = default;
    };
    // Reads a block back: the referenced titles and the prompt without its block. A prompt without
    // a well-formed block gives no references and the whole prompt.
    static Split split(std::string_view prompt);

    bool operator==(const AgentReference&) const = default;
};

} // namespace korvanta::agent

template <>
struct std::hash<korvanta::agent::AgentReference> {
    std::size_t operator()(const korvanta::agent::AgentReference& reference) const noexcept {
        std::size_t seed = 0;
        for (const auto* part : {&reference.set, &reference.slug, &reference.title, &reference.imagePath}) {
            seed ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
