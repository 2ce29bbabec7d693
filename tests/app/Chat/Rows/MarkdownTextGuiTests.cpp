// Agent prose read as inline Markdown: the block rewrite, the literal lines, the styles, what
// never happens (raw HTML, fetched images, links to other schemes), and the shared cache.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QTcpServer>
#include <QTextDocument>

#include "app/Chat/Rows/MarkdownCache.hpp"
#include "app/Chat/Rows/MarkdownText.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// The runs as "text|style|link" lines, for comparison.
std::vector<std::string> described(const StyledText& text) {
    std::vector<std::string> out;
    for (const StyledRun& run : text.runs()) {
        std::string style;
        style += (run.style & StyledRun::bold) ? "b" : "";
        style += (run.style & StyledRun::italic) ? "i" : "";
        style += (run.style & StyledRun::code) ? "c" : "";
        style += (run.style & StyledRun::struck) ? "s" : "";
        out.push_back(run.text.toStdString() + "|" + style + (run.link.isEmpty() ? "" : "|" + run.link.toStdString()));
    }
    return out;
}

} // namespace

TEST(MarkdownText, BlockSyntaxIsRewrittenIntoInlineForm) {
    struct Case {
        const char* text;
        const char* rewritten;
    };
    // A marker counts when a space follows it, so "#hashtag" and "-dash" stay. A heading loses its
    // indent while a nested bullet keeps it. Inside a fence the fence lines vanish and each line
    // with text becomes its own code span, indent included; a blank line stays blank, and a line
    // that already holds a backtick is left bare, since the backtick would end the span early. A
    // fence that is never closed runs to the end of the text.
    const std::vector<Case> cases = {
        {"# Title", "**Title**"},
        {"### Deep title", "**Deep title**"},
        {"   ## Indented title", "**Indented title**"},
        {"#hashtag here", "#hashtag here"},
        {"#a# b", "#a# b"},
        {"- item", "\u2022 item"},
        {"  - nested", "  \u2022 nested"},
        {"* star item", "\u2022 star item"},
        {"-dash", "-dash"},
        {"1. first", "1. first"},
        {"```swift\nlet a = 1\n\n  indented\nx `tick`\n```", "`let a = 1`\n\n`  indented`\nx `tick`"},
        {"```\nnever closed\nstill code", "`never closed`\n`still code`"},
        {"text\n", "text\n"},
        {"> quote\n| a | b |\n---", "> quote\n| a | b |\n---"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkdownText::rewritten(q(c.text)).toStdString(), c.rewritten) << c.text;
    }
}

TEST(MarkdownText, LinesThatWouldOpenBlocksStayAsWritten) {
    test::AppFixture app;
    // Each of these would open a list, quote, rule, heading, code block, HTML block or link
    // definition in ordinary Markdown, or lose its spacing, if it were handed on unprotected.
    const std::vector<const char*> literal = {
        "1. x",       "2) y",      "> q",      "+ x",        "---",     "***",          "___",
        "===",        "[a]: b",    "    four", "\ttabbed",   "~~~",     "<div>x</div>", "\\ back",
        "12. twelve", "-",         "+",        "   - three", "|a|b|",   "Setext\n---",  "a\n\n\nb",
    };
    for (const char* text : literal) {
        const StyledText styled = MarkdownText::styled(q(text));
        QString shown = styled.plain();
        // Non-breaking spaces in the result count as ordinary ones, so the comparison checks the
        // width of an indent and not which character holds it.
        shown.replace(QChar(0x00A0), QLatin1Char(' '));
        // The expected text starts from the rewritten form, because "   - three" gets its bullet
        // there. A tab is expected as four spaces.
        QString expected = MarkdownText::rewritten(q(text));
        expected.replace(QLatin1Char('\t'), QStringLiteral("    "));
        // Empty lines are held by one space.
        QStringList lines = expected.split(QLatin1Char('\n'));
        // For "a\n\n\nb" this turns the two empty lines into one space each, giving "a\n \n \nb".
        for (QString& line : lines) {
            if (line.isEmpty()) {
                line = QStringLiteral(" ");
            }
        }
        EXPECT_EQ(shown.toStdString(), lines.join(QLatin1Char('\n')).toStdString()) << text;
        // Equal text is not enough: "Setext\n---" read as a heading or "    four" read as code
        // could show the same characters in another style.
        for (const StyledRun& run : styled.runs()) {
            EXPECT_EQ(run.style, StyledRun::plain) << text;
        }
    }
}

TEST(MarkdownText, InlineSyntaxIsStyled) {
    test::AppFixture app;
    struct Case {
        const char* text;
        std::vector<std::string> runs;
    };
    // Neighbouring text of one style forms a single run and the markers are gone from it. Bold
    // inside a heading stays one bold run, although the heading itself is rewritten to bold as
    // well. Code content keeps its "<" unescaped, since escaping belongs to html().
    const std::vector<Case> cases = {
        {"a **b** c", {"a |", "b|b", " c|"}},
        {"*i* and _j_", {"i|i", " and |", "j|i"}},
        {"~~s~~", {"s|s"}},
        {"use `x < y`", {"use |", "x < y|c"}},
        {"[l](https://x.example/p)", {"l||https://x.example/p"}},
        {"mail [me](mailto:a@b.example)", {"mail |", "me||mailto:a@b.example"}},
        {"<https://x.example>", {"https://x.example||https://x.example"}},
        {"# **Big**", {"Big|b"}},
        {"- **bold item**", {"\u2022 |", "bold item|b"}},
        // Emphasis runs across a line break; the break itself is unstyled.
        {"**b\nc**", {"b|b", "\n|", "c|b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(described(MarkdownText::styled(q(c.text))), c.runs) << c.text;
    }
}

TEST(MarkdownText, OnlyWebAndMailLinksOpen) {
    test::AppFixture app;
    struct Case {
        const char* text;
        std::vector<std::string> runs;
    };
    // A refused link keeps its label as unstyled text and loses just the address. The scheme is
    // matched without regard to case, and an accepted address is kept as written, capitals
    // included.
    const std::vector<Case> cases = {
        {"[f](file:///etc/passwd)", {"f|"}},
        {"[s](smb://host/share)", {"s|"}},
        {"[j](javascript:alert(1))", {"j|"}},
        {"[d](/relative/path)", {"d|"}},
        {"[h](HTTP://x.example)", {"h||HTTP://x.example"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(described(MarkdownText::styled(q(c.text))), c.runs) << c.text;
    }
    EXPECT_TRUE(MarkdownText::opens(q("https://x.example")));
    EXPECT_TRUE(MarkdownText::opens(q("mailto:a@b.example")));
    // An accepted scheme alone is not enough; an address with nothing after it is refused.
    EXPECT_FALSE(MarkdownText::opens(q("https://")));
    EXPECT_FALSE(MarkdownText::opens(q("file:///tmp/x")));
    EXPECT_FALSE(MarkdownText::opens(q("x-scheme:whatever")));
}

TEST(MarkdownText, RawHtmlStaysTextAndImagesAreNeverFetched) {
    test::AppFixture app;
    QTcpServer server;
    // No port is given, so the system picks a free one. Any attempt to load the picture would
    // reach this server as a connection.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/i.png").arg(server.serverPort());
    // One arg() call fills both places marked %1, so the Markdown image and the raw tag point at
    // the same address.
    const QString text = QStringLiteral("<b>x</b> and ![a picture](%1) <img src=\"%1\">").arg(address);
    const StyledText styled = MarkdownText::styled(text);
    // The raw tags survive as literal characters, while the Markdown image is replaced by its
    // description.
    EXPECT_EQ(styled.plain().toStdString(), QStringLiteral("<b>x</b> and a picture <img src=\"%1\">").arg(address).toStdString());
    EXPECT_FALSE(styled.html().contains(QLatin1String("<img"))) << styled.html().toStdString();
    EXPECT_FALSE(styled.html().contains(QLatin1String("<b>"))) << styled.html().toStdString();
    // Laid out as the transcript shows it: still no request.
    QTextDocument shown;
    shown.setHtml(styled.html());
    shown.setTextWidth(300);
    // Asking for the size forces the document to be laid out, which is when it would try to load a
    // picture.
    EXPECT_GT(shown.size().height(), 0);
    // The condition never holds, so this waits out the whole limit and gives a late request time
    // to arrive before the check.
    test::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(server.hasPendingConnections());
}

TEST(MarkdownText, HtmlEscapesEveryCharacterAndKeepsLineBreaks) {
    test::AppFixture app;
    // Covers the characters that HTML treats specially, a line break, and a literal tag inside
    // bold text, which must not turn into italics.
    const StyledText styled = MarkdownText::styled(q("a & \"b\" 'c'\n**<i>**"));
    const QString html = styled.html();
    EXPECT_TRUE(html.contains(QLatin1String("a &amp; &quot;b&quot; &#39;c&#39;<br />"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("&lt;i&gt;"))) << html.toStdString();
    QTextDocument shown;
    shown.setHtml(html);
    // Reading the HTML back has to give the source text without its bold markers, which shows that
    // nothing was escaped twice or lost.
    EXPECT_EQ(shown.toPlainText().toStdString(), "a & \"b\" 'c'\n<i>");
}

TEST(MarkdownCache, StoringIntoAFullTableEmptiesItFirst) {
    test::AppFixture app;
    // The table is shared by the whole process, so entries left by earlier code would upset the
    // counts below.
    MarkdownCache::clear();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < MarkdownCache::capacity; ++i) {
        texts.push_back("text " + std::to_string(i));
    }
    // Fills the table exactly to its limit. Reaching the limit does not empty it; the next new
    // text does.
    MarkdownCache::prepare(texts);
    EXPECT_EQ(MarkdownCache::size(), MarkdownCache::capacity);
    // A hit stores nothing.
    const auto first = MarkdownCache::styled(q("text 0"));
    // Compares the pointers, so the second lookup has to return the very same converted object.
    // The handle in first also keeps that value usable after the table has been emptied, for the
    // comparison by content further down.
    EXPECT_EQ(MarkdownCache::styled(q("text 0")), first);
    EXPECT_EQ(MarkdownCache::size(), MarkdownCache::capacity);
    // The 513th text empties the table and stays alone in it.
    const auto late = MarkdownCache::styled(q("**late**"));
    EXPECT_EQ(MarkdownCache::size(), 1u);
    EXPECT_TRUE(MarkdownCache::contains(q("**late**")));
    EXPECT_FALSE(MarkdownCache::contains(q("text 0")));
    EXPECT_EQ(late->plain().toStdString(), "late");
    // An earlier text is converted again, to an equal value.
    EXPECT_EQ(*MarkdownCache::styled(q("text 0")), *first);
    MarkdownCache::clear();
}

TEST(MarkdownCache, PrepareKeysTextsByTheirPlainForm) {
    test::AppFixture app;
    MarkdownCache::clear();
    // Terminal colour codes are stripped before a text becomes a key, so the first entry is found
    // as "bold **x**".
    MarkdownCache::prepare({"\x1b[1mbold\x1b[0m **x**", "", "same", "same"});
    EXPECT_TRUE(MarkdownCache::contains(q("bold **x**")));
    EXPECT_TRUE(MarkdownCache::contains(q("same")));
    // Three entries from four texts: the empty text counts as one of its own, and the repeated one
    // is stored once.
    EXPECT_EQ(MarkdownCache::size(), 3u);
    MarkdownCache::clear();
}

// Worker threads warm the table while the GUI thread reads it (run under the sanitizers).
TEST(MarkdownCache, PrepareFromFourThreadsWhileTheGuiThreadReads) {
    test::AppFixture app;
    MarkdownCache::clear();
    // Holds the workers back until all four exist, so that their rounds overlap with each other
    // and with the reads below.
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        // The worker number is captured by value because the loop changes it; the flag is captured
        // by reference and outlives the threads, which are joined below.
        workers.emplace_back([worker, &go] {
            while (!go) {
                std::this_thread::yield();
            }
            for (int round = 0; round < 20; ++round) {
                std::vector<std::string> texts;
                for (int i = 0; i < 40; ++i) {
                    // The highest number is 3 * 7 + 39 + 19 = 79, so the workers share 80 texts.
                    // In its first round worker 0 prepares 0 to 39 and worker 1 prepares 7 to 46,
                    // which makes them compete for the same keys.
                    texts.push_back("**w" + std::to_string((worker * 7 + i + round) % 600) + "** *it*");
                }
                MarkdownCache::prepare(texts);
            }
        });
    }
    go = true;
    for (int i = 0; i < 400; ++i) {
        // Runs through 0 to 399: the first 80 texts are also the workers', the others are
        // converted on this thread alone.
        const QString text = QStringLiteral("**w%1** *it*").arg(i % 600);
        const auto styled = MarkdownCache::styled(text);
        ASSERT_EQ(styled->plain(), QStringLiteral("w%1 it").arg(i % 600));
        ASSERT_LE(MarkdownCache::size(), MarkdownCache::capacity);
    }
    // All writers have to be finished before the final size is read and the table is cleared for
    // later tests.
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_LE(MarkdownCache::size(), MarkdownCache::capacity);
    MarkdownCache::clear();
}
