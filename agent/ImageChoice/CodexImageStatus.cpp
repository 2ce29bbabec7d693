#include "agent/ImageChoice/CodexImageStatus.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

using State = RequirementCheck::State;

CodexImageStatus::CodexImageStatus(const CodexProbe& probe, const std::optional<std::string>& plan) {
    switch (probe.kind) {
    case CodexProbe::Kind::checking:
        text = "Checking\u2026";
        state = State::checking;
        return;
    case CodexProbe::Kind::notInstalled:
        // Shown beside "ChatGPT account": what is missing is the tool, not the account.
        text = "Codex is not installed";
        state = State::missing;
        return;
    case CodexProbe::Kind::installed:
        break;
    }
    switch (probe.login) {
    case CodexLogin::chatGPT:
        text = plan && !plan->empty() ? "Signed in \u00B7 " + planInWords(*plan) : "Signed in with ChatGPT";
        state = State::ready;
        return;
    case CodexLogin::apiKey:
        text = "Signed in with an API key, not ChatGPT";
        state = State::missing;
        return;
    case CodexLogin::other:
        text = "Signed in, not with ChatGPT";
        state = State::notice;
        return;
    case CodexLogin::signedOut:
        text = "Not signed in";
        state = State::missing;
        return;
    case CodexLogin::unknown:
        text = "Installed, sign-in unknown";
        state = State::notice;
        return;
    }
}

std::string CodexImageStatus::planInWords(const std::string& plan) {
    std::string words;
    std::size_t start = 0;
    while (start <= plan.size()) {
        auto end = plan.find('_', start);
        if (end == std::string::npos) {
            end = plan.size();
        }
        const std::string piece = plan.substr(start, end - start);
        if (!piece.empty()) {
            // The first character (one grapheme cluster) upper-cased, the rest as it is.
            const std::string first = TextRules::graphemePrefix(piece, 1);
            if (!words.empty()) {
                words += " ";
            }
            words += TextRules::uppercased(first) + piece.substr(first.size());
        }
        start = end + 1;
    }
    return words;
}

} // namespace korvanta::agent
