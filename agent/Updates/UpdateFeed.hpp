#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// The update feed the application reads to learn of newer releases: a small XML document,
//   <korvanta-updates>
//     <release version="1.3.0" page="https://korvanta.app/download"/>
//   </korvanta-updates>
// where every release names its version (numbers joined by ".") and an https page to download it
// from. Releases with a version or page that does not read so are passed over. A document type
// declaration (and with it any entity of its own) is refused.
class UpdateFeed {
public:
    struct Release {
        std::vector<int> version;
        std::string versionText;
        std::string page;
        bool operator==(const Release&) const = default;
    };

    // The feed's newest release; nothing with the reason (a sentence end for "…: reason") when
    // the bytes are not a feed or name no usable release.
    struct Parsed {
        std::optional<Release> newest;
        std::string error;
    };
    static Parsed parse(std::string_view bytes);

    // "1.2.10" -> {1, 2, 10}; nothing unless it is one to four numbers of up to nine digits
    // joined by ".".
    static std::optional<std::vector<int>> version(std::string_view text);
    // Whether `candidate` is later than `current`; missing numbers count as 0 (1.2 == 1.2.0).
    static bool newer(const std::vector<int>& candidate, const std::vector<int>& current);
    // Whether the text is an absolute https address with a host, without user name or password,
    // made only of the characters an address may hold (percent escapes well formed).
    static bool securePage(std::string_view text);
};

} // namespace korvanta::agent
