#include "app/Chat/Rows/ToolText.hpp"

#include <filesystem>

#include <unicode/uchar.h>

#include <vector>

#include "agent/Conversation/QuestionRequest.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

bool isHorizontalSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::u32string_view trimmedHorizontally(std::u32string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isHorizontalSpace(text[start])) {
        ++start;
    }
    while (end > start && isHorizontalSpace(text[end - 1])) {
        --end;
    }
    return text.substr(start, end - start);
}

std::string trimmedHorizontally(std::string_view text) {
    const std::u32string scalars = TextRules::scalars(text);
    return TextRules::utf8(trimmedHorizontally(std::u32string_view(scalars)));
}

// The string member `key` of an object, else nothing.
const std::string* stringMember(const agent::JSONValue& input, std::string_view key) {
    const agent::JSONValue* member = input[key];
    return member ? member->stringPointer() : nullptr;
}

bool isFileTool(std::string_view name) {
    return name == "Read" || name == "Write" || name == "Edit" || name == "MultiEdit" || name == "NotebookEdit";
}

std::string summaryText(std::string_view name, const agent::JSONValue& input, std::string_view root,
                        std::string_view cli) {
    auto member = [&](std::string_view key) -> std::string {
        const std::string* value = stringMember(input, key);
        return value ? *value : std::string();
    };
    if (name == "Bash") {
        const std::string* command = stringMember(input, "command");
        return command ? ToolText::shortenedCommand(*command, cli) : std::string();
    }
    if (isFileTool(name)) {
        const std::string* path = stringMember(input, "file_path");
        return path ? ToolText::relativePath(*path, root) : std::string();
    }
    if (name == "Glob" || name == "Grep") {
        return member("pattern");
    }
    if (name == "WebFetch") {
        return member("url");
    }
    if (name == "WebSearch" || name == "ToolSearch") {
        return member("query");
    }
    if (name == "Skill") {
        return member("skill");
    }
    if (name == "Task" || name == "Agent") {
        return member("description");
    }
    if (name == agent::QuestionRequest::toolName) {
        const agent::JSONValue* questions = input["questions"];
        const agent::JSONValue::Array* list = questions ? questions->array() : nullptr;
        if (list == nullptr || list->empty()) {
            return {};
        }
        const std::string* question = stringMember(list->front(), "question");
        return question ? *question : std::string();
    }
    return input.preferredString().value_or(std::string());
}

} // namespace

std::string ToolText::summary(std::string_view name, const agent::JSONValue& input, std::string_view root,
                              std::string_view cli) {
    return oneLine(summaryText(name, input, root, cli));
}

std::string ToolText::request(const agent::PermissionRequest& request, std::string_view root, bool whole) {
    if (request.toolName == "Bash") {
        const std::string* command = stringMember(request.input, "command");
        return command ? *command : std::string();
    }
    if (isFileTool(request.toolName)) {
        if (const std::string* path = stringMember(request.input, "file_path")) {
            return relativePath(*path, root);
        }
        // A change of several files (a move's target among them): each file on its own line.
        const agent::JSONValue* paths = request.input["paths"];
        const agent::JSONValue::Array* list = paths ? paths->array() : nullptr;
        std::string text;
        for (const auto& element : list ? *list : agent::JSONValue::Array{}) {
            if (const std::string* path = element.stringPointer()) {
                text += (text.empty() ? "" : "\n") + relativePath(*path, root);
            }
        }
        return text;
    }
    if (request.input.isEmpty()) {
        return {};
    }
    std::string rendered = request.input.rendered(true);
    if (!whole && TextRules::graphemeCount(rendered) > requestLimit) {
        return TextRules::graphemePrefix(rendered, requestLimit) + "\n\u2026";
    }
    return rendered;
}

std::string ToolText::oneLine(std::string_view text) {
    const std::u32string scalars = TextRules::scalars(text);
    std::u32string joined;
    bool first = true;
    std::size_t start = 0;
    const std::u32string_view all(scalars);
    for (std::size_t index = 0; index <= all.size(); ++index) {
        if (index < all.size() && !isLineBreak(all[index])) {
            continue;
        }
        if (index > start) {
            if (!first) {
                joined += U' ';
            }
            joined += trimmedHorizontally(all.substr(start, index - start));
            first = false;
        }
        start = index + 1;
    }
    std::string line = TextRules::utf8(joined);
    if (TextRules::graphemeCount(line) > summaryLimit) {
        return TextRules::graphemePrefix(line, summaryLimit) + "\u2026";
    }
    return line;
}

std::string ToolText::shortenedCommand(std::string_view command, std::string_view cli) {
    if (cli.empty()) {
        return std::string(command);
    }
    const std::string trimmed = trimmedHorizontally(command);
    const std::string prefixes[] = {std::string(cli), "'" + std::string(cli) + "'", "\"" + std::string(cli) + "\""};
    for (const std::string& prefix : prefixes) {
        if (trimmed.starts_with(prefix)) {
            return "korvanta" + trimmed.substr(prefix.size());
        }
    }
    return std::string(command);
}

std::string ToolText::relativePath(std::string_view path, std::string_view root) {
    // Dots are resolved first, so that "<root>/sub/../../x" reads as the outside path it is.
    const std::filesystem::path given{std::string(path)};
    if (!given.is_absolute()) {
        return std::string(path);
    }
    std::string normal = given.lexically_normal().string();
    std::string prefix = std::filesystem::path(std::string(root)).lexically_normal().string();
    if (!prefix.ends_with('/')) {
        prefix += '/';
    }
    if (normal.starts_with(prefix) && normal.size() > prefix.size()) {
        return normal.substr(prefix.size());
    }
    return normal;
}

} // namespace korvanta::app
