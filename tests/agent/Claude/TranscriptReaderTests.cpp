/*
 * Drives TranscriptReader over files in temporary folders and over literal JSON lines. readNew
 * goes on from the stored offset, turns finished lines into records and holds the unfinished tail
 * in partial, so tests call it again on one reader while the file grows, shrinks or is replaced.
 * parse turns lines into records without such state, a message or a cost total, and lastCostTotal
 * looks for the newest total in a window at the end of a file. Helpers write the lines and flatten
 * records into short strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "HostileFiles.hpp"
#include "TestSupport.hpp"
#include "agent/Claude/TranscriptReader.hpp"

namespace fs = std::filesystem;
using namespace korvanta::agent;

namespace {

// The text goes in without JSON escaping, so it must hold no quote, backslash or line feed. The
// missing space after the colon of "type" matters too, since the reader skips a line that has one
// there.
std::string userLine(const std::string& uuid, const std::string& text) {
    return R"({"type":"user","uuid":")" + uuid + R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

std::string costLine(const std::string& total) { return R"({"type":"cost-state","totalCostUSD":)" + total + "}\n"; }

void append(const fs::path& file, const std::string& data) {
    // Binary mode keeps a line feed at one byte on every platform, which the offsets and file
    // sizes compared below rely on. A missing file is created.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << data;
}

std::vector<std::string> uuids(const std::vector<TranscriptRecord>& records) {
    std::vector<std::string> out;
    for (const auto& record : records) {
        if (const auto* message = record.messageValue()) {
            out.push_back(message->uuid);
        } else {
            // Totals get a "$" so that they cannot be taken for uuids, and std::to_string gives
            // six decimals: 0.5 becomes "$0.500000". A record that is no message must hold a cost
            // total here.
            out.push_back("$" + std::to_string(*record.costTotalValue()));
        }
    }
    return out;
}

TEST(TranscriptReaderTests, HalfALineWaitsForItsLineFeed) {
    korvanta::test::TempDir dir;
    fs::path file = dir / "s.jsonl";
    std::string third = userLine("u3", "third");
    korvanta::test::writeFile(file, userLine("u1", "one") + userLine("u2", "two") + third.substr(0, 20));

    TranscriptReader reader;
    auto first = reader.readNew(file);
    EXPECT_FALSE(first.reset);
    EXPECT_EQ(uuids(first.records), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(reader.partial, third.substr(0, 20));

    // Nothing appended: nothing new, the half line kept.
    auto same = reader.readNew(file);
    EXPECT_TRUE(same.records.empty());
    EXPECT_FALSE(same.reset);
    EXPECT_EQ(reader.partial, third.substr(0, 20));

    // Another piece, still without its line feed.
    append(file, third.substr(20, 10));
    EXPECT_TRUE(reader.readNew(file).records.empty());

    // The last piece completes the line: the 30 bytes held in partial and this rest are read as
    // one. A single record comes back, so the first two lines are not read again.
    append(file, third.substr(30));
    auto completed = reader.readNew(file);
    EXPECT_FALSE(completed.reset);
    ASSERT_EQ(completed.records.size(), 1u);
    const AgentMessage* message = completed.records[0].messageValue();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->uuid, "u3");
    EXPECT_EQ(message->blocks, std::vector<AgentBlock>{AgentBlock::text("third")});
    EXPECT_TRUE(reader.partial.empty());
    EXPECT_EQ(reader.offset, fs::file_size(file));
}

TEST(TranscriptReaderTests, FileWithoutLineFeedIsAllPartial) {
    korvanta::test::TempDir dir;
    fs::path file = dir / "s.jsonl";
    std::string line = userLine("u1", "x");
    line.pop_back();
    korvanta::test::writeFile(file, line);
    TranscriptReader reader;
    auto update = reader.readNew(file);
    EXPECT_TRUE(update.records.empty());
    EXPECT_EQ(reader.partial, line);
    // The offset counts the bytes read, including those still held in partial. If it stopped at
    // the last line feed, the next read would add the same bytes to partial twice.
    EXPECT_EQ(reader.offset, line.size());
}

TEST(TranscriptReaderTests, TruncationResets) {
    korvanta::test::TempDir dir;
    fs::path file = dir / "s.jsonl";
    korvanta::test::writeFile(file, userLine("u1", "one") + "{\"type\":\"user\"");
    TranscriptReader reader;
    ASSERT_EQ(reader.readNew(file).records.size(), 1u);

    fs::resize_file(file, 0);
    auto update = reader.readNew(file);
    EXPECT_TRUE(update.reset);
    EXPECT_TRUE(update.records.empty());
    // A half line kept from the old content would be glued to the first line written afterwards
    // and spoil it.
    EXPECT_EQ(reader, TranscriptReader());

    // Growing again afterwards reads from the start, without a reset.
    append(file, userLine("u9", "again"));
    auto next = reader.readNew(file);
    EXPECT_FALSE(next.reset);
    EXPECT_EQ(uuids(next.records), std::vector<std::string>{"u9"});
}

TEST(TranscriptReaderTests, ShorterReplacementResetsAndRereadsEverything) {
    korvanta::test::TempDir dir;
    fs::path file = dir / "s.jsonl";
    // This content is longer than the replacement, so the stored offset lies past the end of the
    // new file.
    korvanta::test::writeFile(file, userLine("u1", "a long first line of the old file") + userLine("u2", "two") +
                                        userLine("u3", "three") + "partial");
    TranscriptReader reader;
    ASSERT_EQ(reader.readNew(file).records.size(), 3u);

    fs::path replacement = dir / "new.jsonl";
    korvanta::test::writeFile(replacement, userLine("n1", "x") + costLine("0.5") + userLine("n2", "y") + "{\"ha");
    // The rename puts another file under the same path. One call then both reports the reset and
    // returns the new file's lines from its start, so no second read is needed.
    fs::rename(replacement, file);
    auto update = reader.readNew(file);
    EXPECT_TRUE(update.reset);
    EXPECT_EQ(uuids(update.records), (std::vector<std::string>{"n1", "$0.500000", "n2"}));
    EXPECT_EQ(reader.partial, "{\"ha");
}

TEST(TranscriptReaderTests, MissingFileThrowsAndKeepsTheReader) {
    korvanta::test::TempDir dir;
    TranscriptReader reader;
    // State set by hand shows that a failed read leaves it alone, so the same reader can go on
    // once the file is there.
    reader.offset = 7;
    reader.partial = "abc";
    EXPECT_THROW(reader.readNew(dir / "none.jsonl"), fs::filesystem_error);
    EXPECT_EQ(reader.offset, 7u);
    EXPECT_EQ(reader.partial, "abc");
    // A folder opens but cannot be read as a file.
    EXPECT_THROW(TranscriptReader().readNew(dir.path()), fs::filesystem_error);
}

TEST(TranscriptReaderTests, ASpecialFileAsTranscriptIsRefusedAtOnce) {
    korvanta::test::TempDir dir;
    const fs::path file = dir / "s.jsonl";
    // This second file holds a readable message and a total, so a reader that got through to it
    // would return records instead of throwing.
    append(dir / "elsewhere.jsonl", userLine("u1", "hi") + costLine("0.5"));
    for (korvanta::test::Hostile kind : korvanta::test::hostileKinds()) {
        SCOPED_TRACE(korvanta::test::name(kind));
        korvanta::test::plant(file, kind, dir / "elsewhere.jsonl");
        TranscriptReader reader;
        EXPECT_THROW(reader.readNew(file), fs::filesystem_error);
        EXPECT_EQ(reader, TranscriptReader{});
        // lastCostTotal reports nothing where readNew throws. For a sparse file only readNew is
        // checked.
        if (kind != korvanta::test::Hostile::sparse) {
            EXPECT_EQ(TranscriptReader::lastCostTotal(file, 4096), std::nullopt);
        }
        fs::remove(file);
    }
}

TEST(TranscriptReaderTests, ALongTranscriptComesInStepsAndAnEndlessLineIsDropped) {
    korvanta::test::TempDir dir;
    const fs::path file = dir / "s.jsonl";
    // More than one step: a long line of filler in the middle, messages around it.
    std::string filler(TranscriptReader::stepBytes + 1000, 'x');
    append(file, userLine("u1", "first") + filler + "\n" + userLine("u2", "second"));
    TranscriptReader reader;
    auto first = reader.readNew(file);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(uuids(first.records), std::vector<std::string>{"u1"});
    EXPECT_LE(reader.partial.size(), TranscriptReader::stepBytes);
    auto second = reader.readNew(file);
    EXPECT_FALSE(second.more);
    EXPECT_EQ(uuids(second.records), std::vector<std::string>{"u2"});

    // A line past the line cap is dropped without being held, and what follows it is read.
    korvanta::test::TempDir other;
    const fs::path endless = other / "s.jsonl";
    {
        std::ofstream out(endless, std::ios::binary);
        const std::string block(1 << 20, 'y');
        // The loop runs while `written` is at most the cap, so the block of its last round takes
        // the line past it, even where the cap is a multiple of 1 MiB.
        for (std::size_t written = 0; written <= TranscriptReader::lineCap; written += block.size()) {
            out << block;
        }
        out << "\n" << userLine("u3", "after");
    }
    TranscriptReader follower;
    std::vector<std::string> seen;
    for (int step = 0; step < 10; ++step) {
        auto update = follower.readNew(endless);
        // Checked after each step, since partial could grow too large in the middle and be empty
        // again at the end.
        EXPECT_LE(follower.partial.size(), TranscriptReader::lineCap);
        for (auto& id : uuids(update.records)) {
            seen.push_back(id);
        }
        if (!update.more) {
            break;
        }
    }
    EXPECT_EQ(seen, std::vector<std::string>{"u3"});
}

TEST(TranscriptReaderTests, ParseKeepsVisibleMessagesAndCostTotals) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> expected;
    };
    // A flag hides a message only as the JSON value true; false and the string "true" leave it
    // visible. A message needs a string uuid and an object under "message", which may lack
    // content. A space after the colon of "type" makes the line count for nothing, and a nested
    // match in a "summary" line is not enough. A total must be a number, so "1.25" in quotes gives
    // nothing.
    const std::vector<Case> cases = {
        {"user", R"({"type":"user","uuid":"a","message":{"content":"hi"}})", {"a"}},
        {"assistant without content",
         R"({"type":"assistant","uuid":"b","message":{"id":"msg_1"}})", {"b"}},
        {"meta", R"({"type":"user","uuid":"c","isMeta":true,"message":{"content":"x"}})", {}},
        {"sidechain", R"({"type":"user","uuid":"c","isSidechain":true,"message":{"content":"x"}})", {}},
        {"compact summary", R"({"type":"user","uuid":"c","isCompactSummary":true,"message":{"content":"x"}})", {}},
        {"transcript only",
         R"({"type":"user","uuid":"c","isVisibleInTranscriptOnly":true,"message":{"content":"x"}})", {}},
        {"system prompt source", R"({"type":"user","uuid":"c","promptSource":"system","message":{"content":"x"}})", {}},
        {"meta false", R"({"type":"user","uuid":"d","isMeta":false,"message":{"content":"x"}})", {"d"}},
        {"meta as string", R"({"type":"user","uuid":"e","isMeta":"true","message":{"content":"x"}})", {"e"}},
        {"other prompt source", R"({"type":"user","uuid":"f","promptSource":"user","message":{"content":"x"}})", {"f"}},
        {"message not an object", R"({"type":"user","uuid":"g","message":"hi"})", {}},
        {"no uuid", R"({"type":"user","message":{"content":"x"}})", {}},
        {"uuid a number", R"({"type":"user","uuid":5,"message":{"content":"x"}})", {}},
        {"space before the value", R"({"type": "user","uuid":"h","message":{"content":"x"}})", {}},
        {"other type with a nested marker",
         R"({"type":"summary","uuid":"i","message":{"type":"user"},"x":{"type":"user"}})", {}},
        {"broken JSON", R"({"type":"user","uuid":"j","message":{)", {}},
        {"not an object", R"(["type","user","\"type\":\"user\""])", {}},
        {"cost", R"({"type":"cost-state","totalCostUSD":1.25})", {"$1.250000"}},
        {"cost integer", R"({"type":"cost-state","totalCostUSD":3})", {"$3.000000"}},
        {"cost as string", R"({"type":"cost-state","totalCostUSD":"1.25"})", {}},
        {"cost missing", R"({"type":"cost-state"})", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uuids(TranscriptReader::parse(c.line)), c.expected) << c.name;
        // parse takes a last line without its line feed as finished, where readNew would hold it
        // back.
        EXPECT_EQ(uuids(TranscriptReader::parse(c.line + "\n")), c.expected) << c.name;
    }
}

TEST(TranscriptReaderTests, ParseReadsMessageMembers) {
    // Blank lines and a line of plain text stand around the records. The plain text even holds the
    // user marker, but it is no JSON, and it is skipped without ending the parse: two records
    // remain.
    auto records = TranscriptReader::parse(
        "\n\n" R"({"type":"assistant","uuid":"a1","message":{"id":"msg_7","content":[{"type":"text","text":"Done"},)"
        R"({"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"
        "\nnot json at all \"type\":\"user\"\n" R"({"type":"user","uuid":"u1","message":{"id":5,"content":"hey"}})");
    ASSERT_EQ(records.size(), 2u);
    const AgentMessage* assistant = records[0].messageValue();
    ASSERT_NE(assistant, nullptr);
    EXPECT_EQ(assistant->role, AgentMessage::Role::assistant);
    EXPECT_EQ(assistant->messageID, std::optional<std::string>("msg_7"));
    EXPECT_FALSE(assistant->parentToolUseID);
    ASSERT_EQ(assistant->blocks.size(), 2u);
    EXPECT_EQ(assistant->blocks[0], AgentBlock::text("Done"));
    const AgentMessage* user = records[1].messageValue();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->role, AgentMessage::Role::user);
    // A message id that is a number is dropped and the message stays, while a uuid that is a
    // number costs the whole record.
    EXPECT_FALSE(user->messageID);
}

// Claude Code writes an error of its API (here: no sign-in) as an assistant record marked
// "isApiErrorMessage"; only that flag, on an assistant record, makes a message an error.
TEST(TranscriptReaderTests, AnAPIErrorRecordIsMarkedAsSuch) {
    const std::string content = R"("message":{"id":"m","model":"<synthetic>","role":"assistant",)"
                                R"("content":[{"type":"text","text":"Not logged in \u00b7 Please run /login"}]})";
    struct Case {
        const char* name;
        std::string line;
        bool apiError;
    };
    const std::vector<Case> cases = {
        {"as Claude Code writes it",
         R"({"parentUuid":"p","isSidechain":false,"type":"assistant","uuid":"e1","timestamp":"2026-12-15T03:46:10.918Z",)" +
             content + R"(,"apiError":"no_credential","error":"authentication_failed","isApiErrorMessage":true})",
         true},
        {"flag false", R"({"type":"assistant","uuid":"e1",)" + content + R"(,"isApiErrorMessage":false})", false},
        {"flag a string", R"({"type":"assistant","uuid":"e1",)" + content + R"(,"isApiErrorMessage":"true"})", false},
        {"only the error member", R"({"type":"assistant","uuid":"e1",)" + content + R"(,"error":"authentication_failed"})",
         false},
        {"on a user record", R"({"type":"user","uuid":"e1","message":{"content":"hi"},"isApiErrorMessage":true})", false},
    };
    for (const auto& c : cases) {
        auto records = TranscriptReader::parse(c.line);
        ASSERT_EQ(records.size(), 1u) << c.name;
        ASSERT_NE(records[0].messageValue(), nullptr) << c.name;
        EXPECT_EQ(records[0].messageValue()->apiError, c.apiError) << c.name;
        EXPECT_EQ(records[0].messageValue()->uuid, "e1") << c.name;
    }
}

TEST(TranscriptReaderTests, DeepNestingIsHarmless) {
    std::string deep = R"({"type":"user","uuid":"d","message":{"content":[{"type":"tool_use","id":"t","name":"x","input":)";
    for (int i = 0; i < 20000; ++i) {
        deep += "[";
    }
    // The brackets are still open here, so this is broken JSON nested 20000 levels deep. A reader
    // that calls itself for each level could run out of stack and end the whole test process.
    EXPECT_NO_FATAL_FAILURE(TranscriptReader::parse(deep));
    for (int i = 0; i < 20000; ++i) {
        deep += "]";
    }
    // This closes the tool block, the content list, the message and the record, in that order. The
    // line is valid now, and its depth is no reason to drop it.
    deep += "}]}}";
    auto records = TranscriptReader::parse(deep);
    EXPECT_EQ(records.size(), 1u);
}

class LastCostTotalTests : public ::testing::Test {
protected:
    // dir must stay above file: members are initialised in the order of declaration and file is
    // built from dir. Each test gets a fixture of its own, and so a folder of its own.
    korvanta::test::TempDir dir;
    fs::path file = dir / "s.jsonl";
};

TEST_F(LastCostTotalTests, FindsTheLastTotalEvenWithLinesAfterIt) {
    // The last line carries a cost-state object with 99 inside a tool's input. Only a line that is
    // itself a cost-state counts, so the search goes on to 2.75.
    korvanta::test::writeFile(file, costLine("0.5") + userLine("u1", "x") + costLine("2.75") + userLine("u2", "y") +
                                        R"({"type":"user","uuid":"u3","message":{"content":[{"type":"tool_use",)"
                                        R"("id":"t","name":"x","input":{"type":"cost-state","totalCostUSD":99}}]}})"
                                        "\n");
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, 262144), 2.75);
}

TEST_F(LastCostTotalTests, SkipsCostLinesWithoutANumber) {
    // Both later lines are cost-states, one with the total in quotes and one without any. They are
    // passed over and the older 1.5 is found.
    korvanta::test::writeFile(file, costLine("1.5") + R"({"type":"cost-state","totalCostUSD":"9"})" "\n" +
                                        R"({"type":"cost-state"})");
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, 262144), 1.5);
}

TEST_F(LastCostTotalTests, AWindowThatCutsTheLineGivesNothing) {
    std::string cost = costLine("4.5");
    std::string filler = userLine("u1", std::string(300, 'z'));
    korvanta::test::writeFile(file, filler + cost);
    // The window holds the marker but not the opening brace of its line.
    std::uint64_t window = cost.size() - 1;
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, window), std::nullopt);
    // One byte more makes the window begin exactly at the brace, which is enough although the line
    // feed before it is out of view.
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, cost.size()), 4.5);
    // The file's last 100 bytes hold only the end of a cost line.
    korvanta::test::writeFile(file, R"({"type":"cost-state","totalCostUSD":7,"pad":")" + std::string(200, 'p') + "\"}\n");
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, 100), std::nullopt);
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, 1000), 7.0);
}

TEST_F(LastCostTotalTests, ACostLineOutsideTheWindowGivesNothing) {
    // The user line after the total has 500 letters, so 400 bytes from the end do not reach back
    // to the total.
    korvanta::test::writeFile(file, costLine("3") + userLine("u1", std::string(500, 'q')));
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, 400), std::nullopt);
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, 0), std::nullopt);
    EXPECT_EQ(TranscriptReader::lastCostTotal(dir / "missing.jsonl", 100), std::nullopt);
    korvanta::test::writeFile(file, "");
    EXPECT_EQ(TranscriptReader::lastCostTotal(file, 100), std::nullopt);
}

} // namespace

// Claude Code 2.1.351 keeps the slash commands it was sent, and each one's output, as "system"
// lines of subtype "local_command" (its recorded session): they read as the user's command and
// the answer, in order; a line of the same kind that is a sub-agent's, meta, or without text
// reads as nothing.
TEST(TranscriptReaderTests, SlashCommandsAndTheirOutputReadAsAnExchange) {
    const std::string recorded =
        korvanta::test::readFile(korvanta::test::fixturePath("recorded/claude/SlashCommands/transcript.jsonl"));
    std::vector<std::pair<AgentMessage::Role, std::string>> read;
    for (const auto& record : TranscriptReader::parse(recorded)) {
        if (const AgentMessage* message = record.messageValue()) {
            std::string text;
            for (const auto& block : message->blocks) {
                if (const auto* part = block.as<AgentBlock::Text>()) {
                    text += part->text;
                }
            }
            read.emplace_back(message->role, text);
        }
    }
    const auto at = std::find(read.begin(), read.end(), std::make_pair(AgentMessage::Role::user, std::string("/model")));
    ASSERT_NE(at, read.end());
    ASSERT_NE(at + 1, read.end());
    EXPECT_EQ(*(at + 1), std::make_pair(AgentMessage::Role::assistant,
                                        std::string("/model isn't available in this environment.")));
    const auto compact =
        std::find(read.begin(), read.end(), std::make_pair(AgentMessage::Role::user, std::string("/compact")));
    ASSERT_NE(compact, read.end());
    EXPECT_EQ((compact + 1)->second, "/compact isn't available in this environment.");

    // Besides the kinds named above, a line is passed over when it has no uuid, when its content
    // is a number, and when the subtype is another one, even with "/model" as its content.
    for (const char* line : {
             R"({"type":"system","subtype":"local_command","uuid":"s1","isSidechain":true,"content":"/model"})",
             R"({"type":"system","subtype":"local_command","uuid":"s2","isMeta":true,"content":"/model"})",
             R"({"type":"system","subtype":"local_command","uuid":"s3","content":"<local-command-stdout></local-command-stdout>"})",
             R"({"type":"system","subtype":"local_command","uuid":"s4","content":"  "})",
             R"({"type":"system","subtype":"local_command","content":"/model"})",
             R"({"type":"system","subtype":"local_command","uuid":"s5","content":7})",
             R"({"type":"system","subtype":"compact_boundary","uuid":"s6","content":"/model"})",
         }) {
        EXPECT_TRUE(TranscriptReader::parse(std::string(line) + "\n").empty()) << line;
    }
    // Error output is an answer like normal output, so it gets the assistant's role.
    const auto errors = TranscriptReader::parse(
        R"({"type":"system","subtype":"local_command","uuid":"e1","content":"<local-command-stderr>No such command</local-command-stderr>"})"
        "\n");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].messageValue()->role, AgentMessage::Role::assistant);
}
