#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/Chat/Rows/BuiltPackage.hpp"
#include "app/Chat/Rows/PermissionCard.hpp"
#include "app/Chat/Rows/QuestionCard.hpp"
#include "app/Chat/Rows/TerminalFix.hpp"
#include "app/Chat/Rows/ToolCall.hpp"
#include "app/Chat/Rows/TurnFooter.hpp"

namespace korvanta::app {

// One row of a chat transcript. The id ("r" and a per-chat counter) stays for the row's whole
// life while its kind changes in place: a live text row grows, a tool row gets its result, a
// card gets its answer. Rows compare by value over everything they hold.
class AgentRow {
public:
    struct Kind {
        // A turn the user sent; `references` are the titles of the icons it referenced, in order.
        // `answered`: a message the chat answered itself, which never reached the agent.
        struct User {
            std::string text;
            std::vector<std::string> references;
            bool answered = false;
            bool operator==(const User&) const = default;
        };
        // Agent prose; `streaming` while the row still receives streamed text.
        struct Text {
            std::string text;
            bool streaming = false;
            bool operator==(const Text&) const = default;
        };
        // A message of the engine or the agent, with an optional second line.
        struct Notice {
            std::string text;
            std::optional<std::string> detail = std::nullopt;
            // What the user can do instead, offered under the notice.
            std::optional<TerminalFix> fix = std::nullopt;
            bool operator==(const Notice&) const = default;
        };
        // The icon packages the chat's agent built during the turn just ended.
        struct Builds {
            std::vector<BuiltPackage> packages;
            bool operator==(const Builds&) const = default;
        };

        // In row-kind order: user, text, tool, permission, question, notice, builds, footer.
        std::variant<User, Text, ToolCall, PermissionCard, QuestionCard, Notice, Builds, TurnFooter> value;

        static Kind user(std::string text, std::vector<std::string> references = {}) {
            return {User{std::move(text), std::move(references)}};
        }
        static Kind answeredUser(std::string text) { return {User{std::move(text), {}, true}}; }
        static Kind text(std::string text, bool streaming) { return {Text{std::move(text), streaming}}; }
        static Kind tool(ToolCall call) { return {std::move(call)}; }
        static Kind permission(PermissionCard card) { return {std::move(card)}; }
        static Kind question(QuestionCard card) { return {std::move(card)}; }
        static Kind notice(std::string text, std::optional<std::string> detail = std::nullopt,
                           std::optional<TerminalFix> fix = std::nullopt) {
            return {Notice{std::move(text), std::move(detail), std::move(fix)}};
        }
        static Kind builds(std::vector<BuiltPackage> packages) { return {Builds{std::move(packages)}}; }
        static Kind footer(TurnFooter footer) { return {std::move(footer)}; }

        template <class T>
        const T* as() const {
            return std::get_if<T>(&value);
        }
        template <class T>
        T* as() {
            return std::get_if<T>(&value);
        }

        bool operator==(const Kind&) const = default;
    };

    AgentRow(std::string id, Kind kind) : kind(std::move(kind)), id_(std::move(id)) {}

    const std::string& id() const { return id_; }

    Kind kind;

    bool operator==(const AgentRow&) const = default;

private:
    std::string id_;
};

} // namespace korvanta::app
