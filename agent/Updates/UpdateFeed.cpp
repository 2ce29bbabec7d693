/*
 * Runs a feed's bytes through expat and keeps only the highest version seen. The parser's
 * callbacks share one Reading, reached through expat's user data: the start callbacks check the
 * root, pick out releases and record a refusal. Once the bytes end or the parser stops, parse
 * turns what they left there into a result. The text checks (version, newer and securePage) hold
 * no state, so they can be called without a feed.
 */
#include "agent/Updates/UpdateFeed.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include <expat.h>

namespace korvanta::agent {

namespace {

const std::string notAList = "the update feed is not a release list.";
const std::string unreadable = "the update feed could not be read.";
const std::string noRelease = "the update feed names no release.";

// What the parser's callbacks gather.
struct Reading {
    // Borrowed from the unique_ptr in parse and set before parsing begins, so that refuse can stop
    // the run.
    XML_Parser parser = nullptr;
    int depth = 0;
    bool root = false;
    // Our own refusal, which stops the parser; an XML fault is reported by the parser.
    std::optional<std::string> refused;
    UpdateFeed::Parsed parsed;

    // The first reason is kept, since expat may still make a callback after the stop, such as the
    // end of an empty element. XML_FALSE makes the stop final, so XML_Parse then reports an error.
    void refuse(const std::string& why) {
        if (!refused) {
            refused = why;
        }
        XML_StopParser(parser, XML_FALSE);
    }
};

// Expat passes names and values by turns in one array that ends with a null, so the index moves by
// two. A missing attribute gives an empty view, which version and securePage both turn down.
std::string_view attribute(const XML_Char** attributes, const char* name) {
    for (std::size_t index = 0; attributes[index] != nullptr && attributes[index + 1] != nullptr; index += 2) {
        if (std::strcmp(attributes[index], name) == 0) {
            return attributes[index + 1];
        }
    }
    return {};
}

// A release counts at any depth below the root. Elements of other names are passed over, but their
// children are still visited.
void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& reading = *static_cast<Reading*>(data);
    ++reading.depth;
    if (reading.depth == 1) {
        if (std::strcmp(name, "korvanta-updates") != 0) {
            reading.refuse(notAList);
        }
        reading.root = true;
        return;
    }
    if (std::strcmp(name, "release") != 0) {
        return;
    }
    std::string_view text = attribute(attributes, "version");
    std::string_view page = attribute(attributes, "page");
    auto number = UpdateFeed::version(text);
    if (!number || !UpdateFeed::securePage(page)) {
        return;
    }
    auto& newest = reading.parsed.newest;
    // On equal versions the earlier entry stays: after 1.2, a 1.2.0 is not newer.
    if (!newest || UpdateFeed::newer(*number, newest->version)) {
        // The views point into expat's memory, which is valid only during this callback, so both
        // texts are copied.
        newest = UpdateFeed::Release{*number, std::string(text), std::string(page)};
    }
}

void XMLCALL endElement(void* data, const XML_Char*) { --static_cast<Reading*>(data)->depth; }

// Expat calls this at the start of the declaration, so the parser is stopped before any entity
// inside it is read.
void XMLCALL startDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reading*>(data)->refuse(notAList);
}

void XMLCALL entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Reading*>(data)->refuse(notAList);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The characters an address may hold outside escapes.
bool addressCharacter(char c) {
    return isAlnum(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

} // namespace

UpdateFeed::Parsed UpdateFeed::parse(std::string_view bytes) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                        &XML_ParserFree);
    if (!parser) {
        return {std::nullopt, unreadable};
    }
    Reading reading;
    reading.parser = parser.get();
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler(parser.get(), startDoctype);
    XML_SetEntityDeclHandler(parser.get(), entityDeclaration);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // In pieces an int can count.
    constexpr std::size_t piece = 1 << 16;
    bool fine = true;
    std::size_t offset = 0;
    // The body runs at least once, so even empty input gets a final call, in which expat reports
    // the missing root. For 70000 bytes the calls take 65536 and then 4464, the second marked as
    // last.
    do {
        std::size_t length = std::min(piece, bytes.size() - offset);
        bool last = offset + length == bytes.size();
        if (XML_Parse(parser.get(), bytes.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            fine = false;
            break;
        }
        offset += length;
    } while (offset < bytes.size());

    // Checked before the parser's status, because a refusal also makes XML_Parse fail and would
    // otherwise be reported as unreadable.
    if (reading.refused) {
        return {std::nullopt, *reading.refused};
    }
    if (!fine) {
        return {std::nullopt, unreadable};
    }
    if (!reading.root) {
        return {std::nullopt, notAList};
    }
    if (!reading.parsed.newest) {
        return {std::nullopt, noRelease};
    }
    return reading.parsed;
}

std::optional<std::vector<int>> UpdateFeed::version(std::string_view text) {
    std::vector<int> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The count is checked before a part is added, so 1.2.3.4.5 fails at its fifth number.
        // Nine digits reach at most 999999999, which fits an int.
        if (part.empty() || part.size() > 9 || parts.size() == 4) {
            return std::nullopt;
        }
        int value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The check of the end refuses trailing text: in 1.2b, from_chars reads the 2 and leaves
        // the b.
        if (error != std::errc() || end != part.data() + part.size() || value < 0) {
            return std::nullopt;
        }
        parts.push_back(value);
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

bool UpdateFeed::newer(const std::vector<int>& candidate, const std::vector<int>& current) {
    std::size_t length = std::max(candidate.size(), current.size());
    // Goes from the left and stops at the first difference: for 1.10 against 1.9 the second
    // numbers decide, 10 over 9.
    for (std::size_t i = 0; i < length; ++i) {
        int a = i < candidate.size() ? candidate[i] : 0;
        int b = i < current.size() ? current[i] : 0;
        if (a != b) {
            return a > b;
        }
    }
    return false;
}

bool UpdateFeed::securePage(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (text.size() <= scheme.size() || text.size() > 2048) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != scheme[i]) {
            return false;
        }
    }
    // Both digits of an escape must lie within the text: a final "%4" fails because i + 2 reaches
    // the size.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
        } else if (!addressCharacter(text[i])) {
            return false;
        }
    }
    std::string_view rest = text.substr(scheme.size());
    // The authority ends at the first slash, question mark or hash; without one it is the whole
    // rest. An @ is refused only in this part, so one in the path is allowed.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) {
        return false;
    }
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host may hold colons of its own, so the port is looked for after the closing
    // bracket. In "[ab]:80" close is 3 and the port is "80".
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        for (char c : authority.substr(1, close - 1)) {
            if (!isHex(c) && c != ':' && c != '.') {
                return false;
            }
        }
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return false;
            }
            port = after.substr(1);
            if (port.empty()) {
                return false;
            }
        }
    } else {
        // The first colon splits host from port; a second one lands in the port and fails the
        // number check below.
        std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty()) {
                return false;
            }
        }
        if (host.empty() || host.front() == '.' || host.front() == '-') {
            return false;
        }
        for (char c : host) {
            if (!isAlnum(c) && c != '.' && c != '-') {
                return false;
            }
        }
    }
    // An empty port here means that none was given, as both branches above refuse a colon with
    // nothing after it.
    if (!port.empty()) {
        int number = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
            return false;
        }
    }
    return true;
}

} // namespace korvanta::agent
