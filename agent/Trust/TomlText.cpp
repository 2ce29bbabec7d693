/*
 * Reads TOML text into a JSON value in one forward pass. `parse` runs a Reader over the text, and
 * its `document` loop takes one table header, or one key with its value, at a time. The helpers
 * share the position `at_` and the line count `line_`; `keys` and `value` consume text, while
 * `tableAt`, `open` and `place` put the results into the tree. The first thing that cannot be read
 * throws a Refusal, which `parse` turns into a message with the line, so a half-built tree is
 * never returned.
 */
#include "agent/Trust/TomlText.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace korvanta::agent {

namespace {

using nlohmann::json;

// A type of its own, so that `parse` catches the reader's refusals and lets other failures, such
// as lack of memory, pass through.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool isBare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Writes one to four bytes, by the size of the code. 0x20AC takes the three-byte branch and gives
// E2 82 AC. The code must be a valid character, which `hex` checks before its result gets here.
void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Holds a view of the text, which must outlive it, and is meant for one call of `document`, as the
// position is not set back.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    json document() {
        json root = json::object();
        // The path of the latest header is kept, not a reference to its table. It is looked up
        // again for each key, because a table inside an array can move when the array grows.
        std::vector<std::string> table;
        // A UTF-8 byte order mark is three bytes long and not part of the first key.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            at_ = 3;
        }
        while (true) {
            skipBlank();
            if (done()) {
                break;
            }
            const char c = text_[at_];
            if (c == '\n' || c == '\r') {
                newline();
                continue;
            }
            if (c == '#') {
                comment();
                continue;
            }
            if (c == '[') {
                // The second bracket must follow at once; `[ [a]]` is not taken as an array of
                // tables.
                const bool many = at_ + 1 < text_.size() && text_[at_ + 1] == '[';
                at_ += many ? 2 : 1;
                skipBlank();
                table = keys();
                skipBlank();
                expect(']');
                if (many) {
                    expect(']');
                }
                open(root, table, many);
            } else {
                std::vector<std::string> path = keys();
                skipBlank();
                expect('=');
                skipBlank();
                // `this->` is needed because the new variable already hides the method of the same
                // name.
                json value = this->value(0);
                place(tableAt(root, table), path, std::move(value));
            }
            // Reached only after a header or a key with its value; empty lines and comments have
            // gone back to the top of the loop.
            endOfLine();
        }
        return root;
    }

    std::size_t line() const { return line_; }

private:
    bool done() const { return at_ >= text_.size(); }
    // At the end this gives a zero character, so comparisons with a wanted character fail without
    // reading past the text. A zero byte in the text looks the same, so code that must know the
    // end asks `done`.
    char peek() const { return done() ? '\0' : text_[at_]; }

    [[noreturn]] void refuse(const std::string& why) const { throw Refusal(why); }

    void expect(char c) {
        if (peek() != c) {
            refuse(std::string("expected “") + c + "”");
        }
        ++at_;
    }

    void skipBlank() {
        while (!done() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // Stops before the line break, which is left for `newline` so that the line is counted.
    void comment() {
        while (!done() && text_[at_] != '\n') {
            ++at_;
        }
    }

    // Must be called at a line break, as it steps forward without checking for "\n". "\r\n" counts
    // as one line.
    void newline() {
        if (peek() == '\r') {
            ++at_;
            if (peek() != '\n') {
                refuse("a carriage return stands alone");
            }
        }
        ++at_;
        ++line_;
    }

    // Blanks, comments and line breaks (inside arrays and inline tables).
    void skipSpace() {
        while (!done()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t') {
                ++at_;
            } else if (c == '#') {
                comment();
            } else if (c == '\n' || c == '\r') {
                newline();
            } else {
                break;
            }
        }
    }

    // Keeps two settings from sharing a line: in `a = 1 b = 2` the value ends at the blank and the
    // "b" is refused. The end of the text is as good as a line break.
    void endOfLine() {
        skipBlank();
        if (peek() == '#') {
            comment();
        }
        if (!done()) {
            if (peek() != '\n' && peek() != '\r') {
                refuse("more follows a value on its line");
            }
            newline();
        }
    }

    // Reads a dotted key: `a . "b.c"` gives the two parts "a" and "b.c". The result has at least
    // one part, which `open` and `place` rely on when they take the last one.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        while (true) {
            skipBlank();
            out.push_back(key());
            if (out.size() > TomlText::maxDepth) {
                refuse("a key has too many parts");
            }
            skipBlank();
            if (peek() != '.') {
                return out;
            }
            ++at_;
        }
    }

    std::string key() {
        const char c = peek();
        if (c == '"') {
            return basicString();
        }
        if (c == '\'') {
            return literalString();
        }
        const std::size_t start = at_;
        while (!done() && isBare(text_[at_])) {
            ++at_;
        }
        // Only a bare key is refused when empty; the quoted forms have returned above.
        if (at_ == start) {
            refuse("a key is missing");
        }
        return std::string(text_.substr(start, at_ - start));
    }

    json value(std::size_t depth) {
        // Arrays and inline tables call back into this method with `depth + 1`, so the limit
        // bounds the recursion and with it the stack used by deeply nested input.
        if (depth > TomlText::maxDepth) {
            refuse("values nest too deeply");
        }
        const char c = peek();
        if (c == '"') {
            // Three quotes have to be tried first, or `"""` would be read as an empty string with
            // a stray quote behind it.
            if (text_.substr(at_, 3) == "\"\"\"") {
                return multiLineBasic();
            }
            return basicString();
        }
        if (c == '\'') {
            if (text_.substr(at_, 3) == "'''") {
                return multiLineLiteral();
            }
            return literalString();
        }
        if (c == '[') {
            return array(depth);
        }
        if (c == '{') {
            return inlineTable(depth);
        }
        return scalar();
    }

    json array(std::size_t depth) {
        ++at_;
        json out = json::array();
        while (true) {
            skipSpace();
            // Looking for the bracket before each value accepts both `[]` and a comma before the
            // end, as in `[1, 2, ]`. In `[,]` the comma reaches `scalar`, which refuses it as a
            // missing value.
            if (peek() == ']') {
                ++at_;
                return out;
            }
            if (done()) {
                refuse("an array is not closed");
            }
            out.push_back(value(depth + 1));
            skipSpace();
            if (done()) {
                refuse("an array is not closed");
            }
            if (peek() == ',') {
                ++at_;
            } else if (peek() != ']') {
                refuse("expected “,” or “]” in an array");
            }
        }
    }

    json inlineTable(std::size_t depth) {
        ++at_;
        json out = json::object();
        skipSpace();
        if (peek() == '}') {
            ++at_;
            return out;
        }
        while (true) {
            skipSpace();
            std::vector<std::string> path = keys();
            skipBlank();
            expect('=');
            skipBlank();
            json item = value(depth + 1);
            // Goes through `place`, so dotted and repeated keys follow the same rules as on a line
            // of their own: `{a.b = true}` gives a table "a" holding "b".
            place(out, path, std::move(item));
            skipSpace();
            if (done()) {
                refuse("an inline table is not closed");
            }
            if (peek() == ',') {
                ++at_;
                skipSpace();
                // Accepts a comma before the closing brace, as in `{a = 1,}`.
                if (peek() == '}') {
                    ++at_;
                    return out;
                }
            } else if (peek() == '}') {
                ++at_;
                return out;
            } else {
                refuse("expected “,” or “}” in an inline table");
            }
        }
    }

    // Only `true` and `false` get a type. Numbers and dates are returned as strings with their
    // exact text, so `port = 8080` gives "8080" and callers must not expect a JSON number.
    json scalar() {
        const std::size_t start = at_;
        while (!done()) {
            const char c = text_[at_];
            // In `1979-05-27 07:32:00` the blank comes after 10 characters, a digit follows it and
            // the fifth character is "-", so the token goes on. Any other blank ends the value.
            if (c == ' ' && at_ - start == 10 && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' &&
                text_[at_ + 1] <= '9' && text_[start + 4] == '-') {
                ++at_; // A date and a time apart by one space.
                continue;
            }
            if (c == ' ' || c == '\t' || c == ',' || c == ']' || c == '}' || c == '#' || c == '\n' || c == '\r') {
                break;
            }
            if (!isBare(c) && c != '.' && c != '+' && c != ':') {
                refuse("a value is not TOML");
            }
            ++at_;
        }
        const std::string_view token = text_.substr(start, at_ - start);
        if (token.empty()) {
            refuse("a value is missing");
        }
        if (token == "true") {
            return true;
        }
        if (token == "false") {
            return false;
        }
        return std::string(token);
    }

    // Reads exactly `digits` digits. The largest count asked for is eight, which just fills 32
    // bits, so the sum cannot overflow before the range is checked.
    std::uint32_t hex(std::size_t digits) {
        std::uint32_t code = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const char c = peek();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                refuse("an escape needs hexadecimal digits");
            }
            code = code * 16 + digit;
            ++at_;
        }
        // Surrogate halves and codes above 0x10FFFF have no UTF-8 form.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            refuse("an escape names no character");
        }
        return code;
    }

    void escape(std::string& out) {
        // Steps over the backslash and the letter first, so that `hex` starts at the first digit.
        // At the end of the text `c` is a zero character, which falls to the default case and is
        // refused.
        ++at_;
        const char c = peek();
        ++at_;
        switch (c) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1B'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'x': appendUTF8(out, hex(2)); break;
        case 'u': appendUTF8(out, hex(4)); break;
        case 'U': appendUTF8(out, hex(8)); break;
        default: refuse("a string has an unknown escape");
        }
    }

    std::string basicString() {
        ++at_;
        std::string out;
        while (true) {
            // The end is tested before `text_[at_]` is read below.
            if (done() || peek() == '\n' || peek() == '\r') {
                refuse("a string is not closed on its line");
            }
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c == '\\') {
                escape(out);
                continue;
            }
            out += c;
            ++at_;
        }
    }

    std::string literalString() {
        ++at_;
        const std::size_t start = at_;
        while (!done() && text_[at_] != '\'' && text_[at_] != '\n' && text_[at_] != '\r') {
            ++at_;
        }
        // The loop may also have stopped at a line break or at the end, and only a quote closes
        // the string. Backslashes stay as they are, since no escapes are read here.
        if (peek() != '\'') {
            refuse("a string is not closed on its line");
        }
        std::string out(text_.substr(start, at_ - start));
        ++at_;
        return out;
    }

    // A line break right after the opening quotes is not part of the text.
    void trimFirstBreak() {
        // A lone "\r" is not taken here; the caller's loop passes it to `newline`, which refuses
        // it.
        if (peek() == '\n' || (peek() == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n')) {
            newline();
        }
    }

    // Up to two more quotes right before the closing three belong to the text.
    bool closes(char quote, std::string& out) {
        if (text_.substr(at_, 3) != std::string(3, quote)) {
            return false;
        }
        at_ += 3;
        // With `a"""""` the first three quotes close the string and the last two are added to it,
        // giving `a""`.
        for (int extra = 0; extra < 2 && peek() == quote; ++extra) {
            out += quote;
            ++at_;
        }
        return true;
    }

    std::string multiLineBasic() {
        at_ += 3;
        trimFirstBreak();
        std::string out;
        while (true) {
            if (done()) {
                refuse("a multi-line string is not closed");
            }
            // Tried before anything else is read, so that one or two quotes inside the text fall
            // through and are kept as ordinary characters.
            if (closes('"', out)) {
                return out;
            }
            const char c = text_[at_];
            if (c == '\\') {
                // A backslash at the end of a line drops the break and the blanks after it.
                std::size_t look = at_ + 1;
                // Looks ahead without moving `at_`, because blanks after the backslash matter only
                // if a line break follows them. If none does, `escape` starts again from the
                // backslash.
                while (look < text_.size() && (text_[look] == ' ' || text_[look] == '\t')) {
                    ++look;
                }
                if (look < text_.size() && (text_[look] == '\n' || text_[look] == '\r')) {
                    at_ = look;
                    skipSpace();
                    continue;
                }
                escape(out);
                continue;
            }
            // Both kinds of line break become a single "\n", so the value does not depend on how
            // the file ends its lines.
            if (c == '\n' || c == '\r') {
                newline();
                out += '\n';
                continue;
            }
            out += c;
            ++at_;
        }
    }

    std::string multiLineLiteral() {
        at_ += 3;
        trimFirstBreak();
        std::string out;
        while (true) {
            if (done()) {
                refuse("a multi-line string is not closed");
            }
            if (closes('\'', out)) {
                return out;
            }
            // Line breaks are evened out as in the basic form, but a backslash is an ordinary
            // character here.
            if (peek() == '\n' || peek() == '\r') {
                newline();
                out += '\n';
                continue;
            }
            out += text_[at_];
            ++at_;
        }
    }

    // The table a path names, made as it goes; an array of tables stands for its last table.
    json& tableAt(json& root, const std::vector<std::string>& path) {
        json* node = &root;
        for (const auto& part : path) {
            // A missing member is created as null by `[]`. No TOML value is read as null, so null
            // here means that the member has just been made and may become a table.
            json& next = (*node)[part];
            if (next.is_null()) {
                next = json::object();
            }
            // After two `[[a]]` headers, the path "a" leads to the second element, so keys and
            // `[a.b]` below it belong to the newest table. An array that does not end in a table
            // is refused.
            if (next.is_array() && !next.empty() && next.back().is_object()) {
                node = &next.back();
            } else if (next.is_object()) {
                node = &next;
            } else {
                refuse("“" + part + "” is a value, not a table");
            }
        }
        return *node;
    }

    // Splits off the last part, since only that one is treated differently by `[x]` and `[[x]]`;
    // the parts before it are found or made by `tableAt`. Two `[[a.b]]` headers leave "a" with an
    // array "b" of two tables. For a single part the parent path is empty and the holder is the
    // root.
    void open(json& root, const std::vector<std::string>& path, bool many) {
        std::vector<std::string> parent(path.begin(), path.end() - 1);
        json& holder = tableAt(root, parent);
        json& entry = holder[path.back()];
        if (many) {
            if (entry.is_null()) {
                entry = json::array();
            }
            if (!entry.is_array()) {
                refuse("“" + path.back() + "” is not an array of tables");
            }
            entry.push_back(json::object());
        } else if (entry.is_null()) {
            entry = json::object();
        } else if (!entry.is_object()) {
            refuse("“" + path.back() + "” is a value, not a table");
        }
    }

    // Sets a value below `table`, making the tables a dotted key needs: `a.b = 1` and `a.c = 2`
    // share one table "a". Unlike `tableAt` it does not step into arrays, and `a = 1` followed by
    // `a.b = 2` is refused because "a" is already a value.
    void place(json& table, const std::vector<std::string>& path, json value) {
        json* node = &table;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            json& next = (*node)[path[i]];
            if (next.is_null()) {
                next = json::object();
            }
            if (!next.is_object()) {
                refuse("“" + path[i] + "” is a value, not a table");
            }
            node = &next;
        }
        // Checked before the assignment, so a second value never replaces the first unnoticed.
        if (node->contains(path.back())) {
            refuse("“" + path.back() + "” is set twice");
        }
        (*node)[path.back()] = std::move(value);
    }

    std::string_view text_;
    // Moves forward only. The loops test `done` before they index the text with it directly.
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

} // namespace

// `error` may be null and is written only on a refusal. The line is where the reader stood when it
// gave up, which for an unclosed array or multi-line string is the end of the text, not the
// opening.
std::optional<nlohmann::json> TomlText::parse(std::string_view text, std::string* error) {
    Reader reader(text);
    try {
        return reader.document();
    } catch (const Refusal& refusal) {
        if (error != nullptr) {
            *error = "line " + std::to_string(reader.line()) + ": " + refusal.what();
        }
        return std::nullopt;
    }
}

} // namespace korvanta::agent
