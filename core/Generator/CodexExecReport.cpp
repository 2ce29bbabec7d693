/*
 * Turns the folded events and the standard error of one codex run into a short list of lines for
 * the user, and picks a sign-in request out of that list. Standard error is repaired as UTF-8,
 * split at LF, cleaned and sorted: sign-in lines are added at once, error lines are held back
 * until the event errors are in. One local helper drops empty and repeated lines and enforces both
 * limits, so the order of adding decides what survives once six lines are kept. Nothing is stored
 * between calls.
 */
#include "core/Generator/CodexExecReport.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace {

// The text without terminal colour and other CSI sequences (ESC [ parameters final-byte), with
// line breaks and tabs as spaces, trimmed.
std::string cleaned(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
            at += 2;
            // Parameter bytes lie in 0x20 to 0x3F, so for ESC [ 3 1 m this passes '3' and '1' and
            // stops on 'm', which the outer loop's increment then steps over.
            while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 &&
                   static_cast<unsigned char>(text[at]) <= 0x3F) {
                ++at;
            }
            continue;  // `at` is on the final byte (or past the end)
        }
        if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7f') {
            // Bytes from 0x80 up are kept, so multi-byte UTF-8 stays whole; the unsigned cast
            // matters where char is signed.
            out += c;
        }
    }
    return TextRules::trimmed(out);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && TextRules::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

bool CodexExecReport::isReconnecting(std::string_view line) { return startsWithIgnoringCase(line, "Reconnecting..."); }

bool CodexExecReport::isSignIn(std::string_view line) {
    static constexpr std::array<std::string_view, 9> phrases = {
        "not logged in", "not signed in", "codex login",  "log in again", "login again",
        "sign in again", "please log in", "please login", "please sign in",
    };
    const std::string lower = TextRules::lowercased(line);
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

bool CodexExecReport::isErrorLine(std::string_view line) { return startsWithIgnoringCase(line, "error:"); }

std::string CodexExecReport::eventText(std::string_view json) {
    // With exceptions off, text that is no JSON gives a discarded value, neither string nor
    // object, and is returned unchanged.
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_object()) {
        if (auto message = value.find("message"); message != value.end() && message->is_string() &&
                                                   !message->get_ref<const std::string&>().empty()) {
            return message->get<std::string>();
        }
    }
    return std::string(json);
}

std::vector<std::string> CodexExecReport::lines(const CodexTranscript& transcript, std::string_view stderrText) {
    std::vector<std::string> out;
    auto add = [&out](std::string line) {
        if (line.empty() || out.size() >= maxLines || std::find(out.begin(), out.end(), line) != out.end()) {
            return;
        }
        // The limit counts graphemes, so no character is split; the ellipsis comes on top of the
        // 400.
        if (TextRules::graphemeCount(line) > lineLimit) {
            line = TextRules::graphemePrefix(line, lineLimit) + "\u2026";
        }
        out.push_back(std::move(line));
    };
    std::vector<std::string> errorLines;
    const std::string valid = TextRules::validUTF8(stderrText);
    std::string_view rest = valid;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string line = cleaned(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A request to sign in comes first: it is what the user must do.
        if (isSignIn(line)) {
            add(std::move(line));
        } else if (isErrorLine(line)) {
            // "Error: not logged in" never gets here: the sign-in branch took it, label included.
            errorLines.push_back(std::move(line));
        }
    }
    std::optional<std::string> reconnecting;
    for (const std::string& error : transcript.errors) {
        std::string text = cleaned(eventText(error));
        if (isReconnecting(text)) {
            // Each notice replaces the one before: 1/5, 2/5, 3/5 leave only 3/5.
            reconnecting = std::move(text);
        } else {
            add(std::move(text));
        }
    }
    if (reconnecting) {
        add(std::move(*reconnecting));
    }
    for (std::string& line : errorLines) {
        add(std::move(line));
    }
    return out;
}

std::optional<std::string> CodexExecReport::signIn(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (isSignIn(line)) {
            // The label "error:" is six characters long, and isErrorLine has established that they
            // are there.
            return isErrorLine(line) ? TextRules::trimmed(std::string_view(line).substr(6)) : line;
        }
    }
    return std::nullopt;
}

} // namespace korvanta
