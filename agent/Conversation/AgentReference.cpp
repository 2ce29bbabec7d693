/*
 * Puts a list of icon references in front of a prompt as plain text and takes it off again.
 * prompt() writes the header, one line() per reference, a blank line and the user's text; split()
 * reverses this and returns the titles and the text. The format written by line() and the one read
 * by referenceTitle() must change together. Splitting is all or nothing: one line that does not
 * fit leaves the prompt whole.
 */
#include "agent/Conversation/AgentReference.hpp"

#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta::agent {

namespace {

// Accepts the form id() builds, cut at the first slash.
bool isIconID(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    return SetID::isValid(text.substr(0, slash)) && Slug::isValid(text.substr(slash + 1));
}

// The title of one reference line, or none when the piece is not a reference line.
std::optional<std::string> referenceTitle(std::string_view piece) {
    if (!piece.starts_with("- \"")) {
        return std::nullopt;
    }
    constexpr std::size_t titleStart = 3;
    // Candidate closing quotes are tried from left to right, so a title may itself hold a quote,
    // parentheses or ") ".
    for (std::size_t quote = piece.find("\" (", titleStart); quote != std::string_view::npos;
         quote = piece.find("\" (", quote + 1)) {
        // Skips the three characters of the quote, space and parenthesis. With the title A" (b) c,
        // the first candidate gives the id "b", which has no slash and is passed over; the next
        // one finds the real id and the full title.
        std::size_t idStart = quote + 3;
        std::size_t idEnd = piece.find(") ", idStart);
        if (idEnd == std::string_view::npos) {
            return std::nullopt;  // no later candidate can find a ") " either
        }
        std::string_view rest = piece.substr(idEnd + 2);
        // The image path must start with a slash; nothing else about it is checked.
        if (isIconID(piece.substr(idStart, idEnd - idStart)) && rest.starts_with('/')) {
            return std::string(piece.substr(titleStart, quote - titleStart));
        }
    }
    return std::nullopt;
}

} // namespace

std::string AgentReference::id() const { return set + "/" + slug; }

std::string AgentReference::line() const {
    return "- \"" + title + "\" (" + set + "/" + slug + ") " + imagePath;
}

std::optional<std::string> AgentReference::block(const std::vector<AgentReference>& references) {
    if (references.empty()) {
        return std::nullopt;
    }
    std::string out(header);
    for (const auto& reference : references) {
        out += '\n';
        out += reference.line();
    }
    return out;
}

std::string AgentReference::prompt(std::string_view text, const std::vector<AgentReference>& references) {
    auto head = block(references);
    if (!head) {
        return std::string(text);
    }
    return *head + "\n\n" + std::string(text);
}

AgentReference::Split AgentReference::split(std::string_view prompt) {
    Split none{{}, std::string(prompt)};
    // The header must be followed directly by a line feed, so text that merely begins with the
    // same words is left alone.
    if (!prompt.starts_with(header) || prompt.size() <= header.size() || prompt[header.size()] != '\n') {
        return none;
    }
    // The first blank line ends the block; later ones belong to the user's text and stay in it.
    auto blank = prompt.find("\n\n");
    if (blank == std::string_view::npos) {
        return none;
    }
    std::string_view head = prompt.substr(0, blank);
    std::vector<std::string> titles;
    std::size_t start = head.find('\n');
    if (start == std::string_view::npos) {
        return none;  // the header line alone
    }
    while (start != std::string_view::npos) {
        std::size_t next = head.find('\n', start + 1);
        std::string_view piece =
            head.substr(start + 1, next == std::string_view::npos ? std::string_view::npos : next - start - 1);
        auto title = referenceTitle(piece);
        if (!title) {
            // Titles collected so far are dropped, and the caller gets the prompt unchanged.
            return none;
        }
        titles.push_back(std::move(*title));
        start = next;
    }
    return Split{std::move(titles), std::string(prompt.substr(blank + 2))};
}

} // namespace korvanta::agent
