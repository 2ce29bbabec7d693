#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Base/OutsideText.hpp"

using korvanta::OutsideText;

TEST(OutsideText, PlainKeepsTheWordsLineFeedsAndTabs) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"plain text stays", "Not logged in \xC2\xB7 Please run /login", "Not logged in \xC2\xB7 Please run /login"},
        {"colour sequences", "\x1b[31mERROR\x1b[0m codex_core: \x1b[1;33mstream\x1b[m", "ERROR codex_core: stream"},
        {"a bell and a backspace", "done\x07 ok\x08!", "done ok!"},
        {"line feeds and tabs stay", "one\n\ttwo\n", "one\n\ttwo\n"},
        {"CR LF counts once, a lone CR ends a line", "a\r\nb\rc", "a\nb\nc"},
        {"a window title ended by BEL", "\x1b]0;codex\x07ready", "ready"},
        {"a hyperlink ended by ESC \\", "\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"a device control string", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
        {"charset and keypad escapes", "\x1b(Bx\x1b=y\x1b" "7z", "xyz"},
        {"8-bit CSI and OSC", "\xC2\x9B" "1mred\xC2\x9D" "0;t\xC2\x9C!", "red!"},
        {"other C1 controls and DEL", "a\xC2\x84" "b\x7f" "c", "abc"},
        {"NEL ends a line", "a\xC2\x85" "b", "a\nb"},
        {"an unfinished sequence at the end", "text\x1b[31", "text"},
        {"a lone escape at the end", "text\x1b", "text"},
        {"invalid UTF-8 becomes a replacement", "a\xff" "b", "a\xEF\xBF\xBD" "b"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutsideText::plain(c.in), c.out);
        EXPECT_EQ(OutsideText::plain(OutsideText::plain(c.in)), c.out) << "plain text stays plain";
    }
}
