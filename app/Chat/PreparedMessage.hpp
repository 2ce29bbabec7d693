#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Claude/TranscriptRecord.hpp"

namespace korvanta::app {

// A chat message in the form the transcript shows it: the prompt classified, tool inputs and
// results rendered and clipped, tool summaries computed. A pure value, made on any thread, so
// a whole history can be prepared off the GUI thread.
struct PreparedMessage {
    struct Prompt {
        // A prompt to show as a user row, with the titles of the icons it referenced.
        struct Shown {
            std::string text;
            std::vector<std::string> references;
            bool operator==(const Shown&) const = default;
        };
        // The agent's record that the user interrupted the turn.
        struct Interruption {
            bool operator==(const Interruption&) const = default;
        };
        // Prompt text that is not shown (command output wrappers, sub-agent prompts).
        struct Hidden {
            bool operator==(const Hidden&) const = default;
        };

        std::variant<Shown, Interruption, Hidden> value;

        static Prompt shown(std::string text, std::vector<std::string> references) {
            return {Shown{std::move(text), std::move(references)}};
        }
        static Prompt interruption() { return {Interruption{}}; }
        static Prompt hidden() { return {Hidden{}}; }

        template <class T>
        const T* as() const {
            return std::get_if<T>(&value);
        }
        bool operator==(const Prompt&) const = default;
    };

    struct Block {
        // Agent prose, untrimmed; `blank` when nothing but white space.
        struct Text {
            std::string text;
            bool blank = false;
            bool operator==(const Text&) const = default;
        };
        struct ToolUse {
            std::string id;
            std::string name;
            std::string summary;
            // The full input shown when the row is expanded.
            std::string detail;
            bool operator==(const ToolUse&) const = default;
        };
        struct ToolResult {
            std::string id;
            std::string result;
            bool failed = false;
            bool operator==(const ToolResult&) const = default;
        };

        std::variant<Text, ToolUse, ToolResult> value;

        template <class T>
        const T* as() const {
            return std::get_if<T>(&value);
        }
        bool operator==(const Block&) const = default;
    };

    // Tool inputs and results longer than this many characters are cut, with a line break and "…".
    static constexpr std::size_t clipLimit = 4000;
    // Prose and prompts longer than this many bytes are shown cut, with the size of the whole: a
    // message of megabytes never reaches the rows whole.
    static constexpr std::size_t shownLimit = 64 * 1024;

    std::string uuid;
    // The message belongs to a sub-agent's conversation.
    bool sidechain = false;
    // Present only for a user message that carries prompt text.
    std::optional<Prompt> prompt;
    // That prompt text, trimmed; present exactly when `prompt` is.
    std::optional<std::string> sentText;
    // The prompt is one a person typed (not an interruption record, not markup).
    bool typed = false;
    // Displayable blocks of an agent or tool-result message; empty for prompts, sub-agents and
    // errors.
    std::vector<Block> blocks;
    // An error of the agent's API written as an assistant message: its text in words, shown as
    // the error it is and never as a reply.
    std::optional<std::string> error;
    // The second line of that error's row, when it has one.
    std::optional<std::string> errorDetail;
    // Of a slash command the chat answered itself, on its prompt and on the chat's answer: the
    // command as typed.
    std::optional<std::string> answered;

    // An empty message, for rows the chat adds to a history itself.
    PreparedMessage() = default;

    // `root` is the agent's working folder, `cli` the korvanta tool as the agent runs it.
    PreparedMessage(const agent::AgentMessage& message, std::string_view root, std::string_view cli);

    // Hands rendered-text work to the chat pane's Markdown cache ahead of display: the texts of
    // the newest replies, newest first. Called on the thread that prepares the history.
    using MarkdownWarmUp = std::function<void(const std::vector<std::string>&)>;

    // Prepares a history read (cost records are skipped), in record order, and hands the texts
    // of the newest `replies` non-blank text blocks to `warmUp`.
    static std::vector<PreparedMessage> history(const std::vector<agent::TranscriptRecord>& records,
                                                std::string_view root, std::string_view cli, std::size_t replies,
                                                const MarkdownWarmUp& warmUp = {});

    // At most `clipLimit` characters, else the first ones, a line break and "…".
    static std::string clipped(std::string text);
    // At most `shownLimit` bytes, else the whole characters that fit and a line saying how large
    // the whole text is ("… (cut: the whole message is 104.9 MB)").
    static std::string cut(std::string text);

    bool operator==(const PreparedMessage&) const = default;
};

} // namespace korvanta::app
