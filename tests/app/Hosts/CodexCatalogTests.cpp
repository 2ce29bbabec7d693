// The Codex model list and thread catalogue over a stand-in Codex found by a scripted login shell.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TestSupport.hpp"
#include "agent/Codex/CodexModels.hpp"
#include "app/Hosts/CodexModelCatalog.hpp"
#include "app/Hosts/CodexQueryRun.hpp"
#include "app/Hosts/CodexThreadCatalog.hpp"
#include "tests/app/Support/CodexQueryStandIn.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using Answer = CodexThreadCatalog::Answer;

namespace {

// In these scripts "> " marks a request expected from the client and "< " the reply sent to it.
// The model has no isDefault key, which the tests expect to read as false.
const std::string modelScript = test::CodexQueryStandIn::handshake() +
                                "> {\"id\":1,\"method\":\"model/list\"}\n"
                                "< {\"id\":1,\"result\":{\"data\":[{\"id\":\"m-1\",\"displayName\":\"M One\"}]}}\n";

// Builds both catalogues over one scripted Codex. They find it through codex.locator, and
// codex.runs() holds one entry per launch, the folder it ran in, so its size tells how many
// queries were really made.
class CodexCatalogTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(project); }
    // Queries run on a shared pool and can outlast the catalogue that started them. They must end
    // before codex, whose folder and script they use, is destroyed.
    void TearDown() override { CodexQueryRun::pool().waitForDone(); }

    // Returned by value without a copy or move, as C++17 builds the result directly in the
    // caller's variable. The cache is optional; without a path nothing is carried from one
    // catalogue to the next.
    CodexModelCatalog models(bool disabled = false, double timeout = 15,
                             std::optional<fs::path> cache = std::nullopt) {
        return CodexModelCatalog(CodexModelCatalog::Options{codex.locator.get(), codex.home, disabled, timeout, cache});
    }
    // The parameters are in the opposite order from models(): time-out first, then disabled. bool
    // and double convert to each other silently, so swapped arguments would still compile.
    std::unique_ptr<CodexThreadCatalog> threads(double timeout = 20, bool disabled = false) {
        return std::make_unique<CodexThreadCatalog>(
            project, CodexThreadCatalog::Options{codex.locator.get(), disabled, timeout});
    }
    // Asks and waits for the answer.
    static Answer ask(CodexThreadCatalog& catalog, const std::vector<std::string>& ids, bool refresh = false) {
        std::optional<Answer> answer;
        catalog.summaries(ids, refresh, [&](Answer value) { answer = std::move(value); });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(Answer{});
    }
    // Reduces an answer to the ids it found, so tests can compare those without spelling out each
    // summary.
    static std::vector<std::string> keys(const Answer& answer) {
        std::vector<std::string> result;
        for (const auto& [id, summary] : answer.found) {
            result.push_back(id);
        }
        return result;
    }

    test::AppFixture app;
    test::CodexQueryStandIn codex;
    // Lies inside codex.dir, so it has to be declared after codex.
    fs::path project = codex.dir / "project";
};

} // namespace


TEST_F(CodexCatalogTest, TheModelListIsLoadedOnceAndKept) {
    codex.script(modelScript);
    auto catalog = models();
    // Before any load the built-in list is already there, so a caller has models to show from the
    // start.
    EXPECT_EQ(catalog.models(), agent::CodexModels::fallback);
    int changes = 0;
    QObject::connect(&catalog, &CodexModelCatalog::modelsChanged, [&] { ++changes; });
    catalog.load();
    EXPECT_TRUE(catalog.started());
    ASSERT_TRUE(test::waitUntil([&] { return !catalog.loading(); }));
    EXPECT_EQ(catalog.models(), (std::vector<agent::CodexModel>{{"m-1", "M One", false}}));
    EXPECT_EQ(changes, 1);
    // Comparing with a list of one entry checks two things: a single launch, and the folder it ran
    // in.
    EXPECT_EQ(codex.runs(), (std::vector<std::string>{codex.home.string()})) << "asked in the home folder";

    catalog.load();
    // Gives a second query, if one were wrongly started, time to show up in runs().
    test::pump(200);
    EXPECT_FALSE(catalog.loading());
    EXPECT_EQ(codex.runs().size(), 1u) << "one query per run";
}

// An error reply, an empty list, a server that never answers and one that dies all keep the
// built-in list, and nothing is asked again.
TEST_F(CodexCatalogTest, AFailedModelQueryKeepsTheFallbackForGood) {
    struct Case {
        const char* name;
        std::string script;
        std::string program;
    };
    const std::vector<Case> cases{
        {"error reply",
         test::CodexQueryStandIn::handshake() + "> {\"id\":1,\"method\":\"model/list\"}\n"
                                           "< {\"id\":1,\"error\":{\"code\":-1,\"message\":\"no\"}}\n",
         ""},
        {"empty list",
         test::CodexQueryStandIn::handshake() + "> {\"id\":1,\"method\":\"model/list\"}\n< {\"id\":1,\"result\":{\"data\":[]}}\n",
         ""},
        {"silent", "", "while read line; do :; done\n"},
        {"dead", "", "exit 1\n"},
    };
    // Counts launches across all cases, since they share one scripted Codex. The next launch is
    // runs + 1: the first case sets up run 1, the second run 2.
    std::size_t runs = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // An empty program means that the case is a scripted dialogue; otherwise the shell text
        // takes Codex's place for that run.
        if (entry.program.empty()) {
            codex.script(entry.script, static_cast<int>(runs + 1));
        } else {
            codex.shellRun(static_cast<int>(runs + 1), entry.program);
        }
        // The short time-out is for the "silent" case, which ends in no other way.
        auto catalog = models(false, 1);
        catalog.load();
        ASSERT_TRUE(test::waitUntil([&] { return !catalog.loading(); }));
        EXPECT_EQ(catalog.models(), agent::CodexModels::fallback);
        catalog.load();
        test::pump(50);
        // The increment moves on to the next case while the check shows that the second load()
        // launched nothing.
        EXPECT_EQ(codex.runs().size(), ++runs);
    }
}

// The list Codex named is kept: a later run starts with it, so its default holds even when
// Codex cannot be asked then; a cache that cannot be read leaves the built-in list.
TEST_F(CodexCatalogTest, TheListCodexNamedIsKeptForLaterRuns) {
    const fs::path cache = codex.dir / "support" / "codex-models.json";
    // The last field is the default mark: "isDefault":true in the reply makes it true for M Two,
    // and its absence leaves it false for M One.
    const std::vector<agent::CodexModel> named{{"m-1", "M One", false}, {"m-2", "M Two", true}};
    codex.script(test::CodexQueryStandIn::handshake() +
                     "> {\"id\":1,\"method\":\"model/list\"}\n"
                     "< {\"id\":1,\"result\":{\"data\":[{\"id\":\"m-1\",\"displayName\":\"M One\"},"
                     "{\"id\":\"m-2\",\"displayName\":\"M Two\",\"isDefault\":true}]}}\n",
                 1);
    {
        // This catalogue is gone at the end of the block, so the later one can have the list only
        // from the file.
        auto catalog = models(false, 15, cache);
        EXPECT_EQ(catalog.models(), agent::CodexModels::fallback);
        catalog.load();
        ASSERT_TRUE(test::waitUntil([&] { return !catalog.loading(); }));
        EXPECT_EQ(catalog.models(), named);
    }
    ASSERT_TRUE(fs::exists(cache));

    codex.shellRun(2, "exit 1\n");
    auto later = models(false, 15, cache);
    // Checked before load(), so the list must have been read while the catalogue was being built.
    EXPECT_EQ(later.models(), named) << "from the start";
    later.load();
    ASSERT_TRUE(test::waitUntil([&] { return !later.loading(); }));
    EXPECT_EQ(later.models(), named) << "Codex could not be asked";
    // A list from the cache does not replace the query: the later catalogue still asked, which
    // makes the second run.
    EXPECT_EQ(codex.runs().size(), 2u);

    // Four ways to be unusable: not JSON at all, a list without models, an array where an object
    // belongs, and a model whose id is a number.
    for (const char* text : {"not json", "{\"data\":[]}", "[]", "{\"data\":[{\"id\":7}]}"}) {
        test::writeFile(cache, text);
        // A new catalogue for each text, as the file is read on construction. load() is not
        // called, so no query can hide the result.
        EXPECT_EQ(models(false, 15, cache).models(), agent::CodexModels::fallback) << text;
    }
    // The file must go first, because a folder cannot be created where a regular file stands.
    fs::remove(cache);
    fs::create_directories(cache);
    EXPECT_EQ(models(false, 15, cache).models(), agent::CodexModels::fallback) << "a folder in its place";
}

TEST_F(CodexCatalogTest, TheMockSwitchAsksNothing) {
    codex.script(modelScript);
    auto catalog = models(true);
    catalog.load();
    EXPECT_FALSE(catalog.started());
    auto listing = threads(20, true);
    std::optional<Answer> answer;
    // Asks with refresh set, the strongest request there is, to show that the switch still wins.
    // There is no wait before the check: the callback has to run inside summaries().
    listing->summaries({"t1"}, true, [&](Answer value) { answer = std::move(value); });
    ASSERT_TRUE(answer) << "answered at once";
    EXPECT_EQ(*answer, Answer{});
    test::pump(200);
    EXPECT_TRUE(codex.runs().empty());
    EXPECT_EQ(listing->listings(), 0);
}

TEST_F(CodexCatalogTest, AnEmptyRequestListsNothing) {
    auto catalog = threads();
    std::optional<Answer> answer;
    // Even with refresh set there is nothing to look up, so the answer comes within the call.
    catalog->summaries({}, true, [&](Answer value) { answer = std::move(value); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Answer{});
    EXPECT_EQ(catalog->listings(), 0);
    // Nothing was listed, so the catalogue still owes its first listing.
    EXPECT_TRUE(catalog->due());
}

TEST_F(CodexCatalogTest, RequestsDuringAListingShareItAndKnownIdsAnswerFromMemory) {
    codex.script(test::CodexQueryStandIn::threadList(project.string(), {{"t1", 2000000000}, {"t2", 1900000000}}));
    auto catalog = threads();
    std::optional<Answer> first;
    std::optional<Answer> second;
    catalog->summaries({"t1"}, false, [&](Answer value) { first = std::move(value); });
    // Arrives while the first listing is running. Even with refresh set it joins that one, so
    // listings() stays at 1.
    catalog->summaries({"t2", "gone"}, true, [&](Answer value) { second = std::move(value); });
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_EQ(catalog->listings(), 1);
    EXPECT_EQ(keys(*first), (std::vector<std::string>{"t1"}));
    EXPECT_EQ(first->found.at("t1").title, "About t1");
    // Each answer is cut to the ids its caller asked for: t1 was listed too but does not appear
    // here.
    EXPECT_EQ(keys(*second), (std::vector<std::string>{"t2"}));
    EXPECT_EQ(second->gone, (std::set<std::string>{"gone"})) << "a complete listing tells what is gone";
    EXPECT_EQ(codex.runs(), (std::vector<std::string>{project.string()}));
    EXPECT_FALSE(catalog->due());

    // Held and already asked ids answer at once, without a listing.
    std::optional<Answer> third;
    catalog->summaries({"t1", "gone"}, false, [&](Answer value) { third = std::move(value); });
    ASSERT_TRUE(third);
    EXPECT_EQ(keys(*third), (std::vector<std::string>{"t1"}));
    // That "gone" is missing was learnt from the earlier complete listing, so no new one is needed
    // to say so.
    EXPECT_EQ(third->gone, (std::set<std::string>{"gone"}));
    EXPECT_EQ(catalog->listings(), 1);
}

TEST_F(CodexCatalogTest, TouchMovesAHeldThreadToNowAndAnUnknownOneListsAgain) {
    // The two runs differ only in t9, so finding it later proves that the second listing took
    // place.
    codex.script(test::CodexQueryStandIn::threadList(project.string(), {{"t1", 1500000000}}), 1);
    codex.script(test::CodexQueryStandIn::threadList(project.string(), {{"t1", 1500000000}, {"t9", 1600000000}}), 2);
    auto catalog = threads();
    ask(*catalog, {"t1"});
    // Taken before touch(), so the new date cannot be earlier. The listed date lies years back and
    // would fail the check if touch() did nothing.
    auto before = std::chrono::system_clock::now();
    catalog->touch("t1");
    EXPECT_GE(catalog->threads().at("t1").modified, before);
    // Moving a held thread is done in memory and does not ask for another listing.
    EXPECT_FALSE(catalog->due());

    // A turn on a thread the catalogue does not hold: not gone until a listing has seen it.
    catalog->touch("t9");
    EXPECT_TRUE(catalog->due());
    EXPECT_TRUE(catalog->unseenTurn());
    // refresh is left false: the listing happens because the unknown thread made the catalogue
    // due.
    Answer answer = ask(*catalog, {"t9"});
    EXPECT_EQ(catalog->listings(), 2);
    EXPECT_EQ(keys(answer), (std::vector<std::string>{"t9"}));
    EXPECT_FALSE(catalog->unseenTurn());
    EXPECT_EQ(catalog->threads().at("t1").modified, *StateCoding::dateFromSeconds(1500000000))
        << "a listing brings Codex's own date back";
}

// A listing that fails (its server dies, or says nothing until the time-out) keeps the threads of
// the one before and clears `due`. The first listing has all the time a loaded machine needs; the
// short time-out is set once it has ended.
TEST_F(CodexCatalogTest, AFailedListingKeepsThePreviousThreadsAndClearsDue) {
    struct Case {
        const char* name;
        std::string program;
        double timeout;
    };
    const std::vector<Case> cases{{"dies", "exit 1\n", 20}, {"silent", "while read line; do :; done\n", 1}};
    // Each case uses two runs, a good listing and then a failing one: 1 and 2 for "dies", 3 and 4
    // for "silent".
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codex.script(test::CodexQueryStandIn::threadList(project.string(), {{"t1", 2000000000}}), ++run);
        codex.shellRun(++run, c.program);
        auto catalog = threads(20);
        ASSERT_EQ(keys(ask(*catalog, {"t1"})), (std::vector<std::string>{"t1"}));
        catalog->setTimeout(c.timeout);
        // t5 is not held, so this makes the catalogue due and the next request has to list again,
        // this time against the failing program.
        catalog->touch("t5");
        Answer answer = ask(*catalog, {"t1", "t5"});
        EXPECT_EQ(catalog->listings(), 2);
        // t1 comes from the first listing; t5 is neither found nor gone, as no listing has settled
        // it.
        EXPECT_EQ(keys(answer), (std::vector<std::string>{"t1"}));
        EXPECT_TRUE(answer.gone.empty()) << "a turn on an unseen thread holds back gone reports";
        EXPECT_FALSE(catalog->due());

        // The same request again answers from memory.
        std::optional<Answer> again;
        catalog->summaries({"t1", "t5"}, false, [&](Answer value) { again = std::move(value); });
        ASSERT_TRUE(again);
        // With due cleared, a repeated request for t5 does not start another failing query each
        // time.
        EXPECT_EQ(catalog->listings(), 2);
    }
}

TEST_F(CodexCatalogTest, AListingCutOffByThePageCapReportsNothingGone) {
    std::string text = test::CodexQueryStandIn::handshake();
    // Ten pages with one thread each, t1 to t10, and each page names a next cursor. The tenth
    // still promises more, so the listing ends at the cap and not at the end of the data.
    for (int id = 1; id <= 10; ++id) {
        text += "> {\"id\":" + std::to_string(id) + ",\"method\":\"thread/list\"}\n";
        text += "< {\"id\":" + std::to_string(id) + ",\"result\":{\"data\":[{\"id\":\"t" + std::to_string(id) +
                "\",\"updatedAt\":1700000000}],\"nextCursor\":\"more\"}}\n";
    }
    codex.script(text);
    auto catalog = threads();
    Answer answer = ask(*catalog, {"t10", "elsewhere"});
    EXPECT_FALSE(catalog->complete());
    // t10 is on the last page read, so its presence shows that the listing got through all ten.
    EXPECT_EQ(keys(answer), (std::vector<std::string>{"t10"}));
    // "elsewhere" could be on a page that was not read, so calling it gone would be a guess.
    EXPECT_TRUE(answer.gone.empty());
}

// The catalogues and the locator they were given go while their queries still run on the pool:
// the queries finish on their own copy of the locator and hand nothing back.
TEST_F(CodexCatalogTest, QueriesOutliveTheirCataloguesAndTheLocator) {
    codex.script(modelScript);
    for (int round = 0; round < 5; ++round) {
        // Declared outside the inner block because the callbacks refer to it and the block's end
        // destroys the catalogues.
        bool delivered = false;
        {
            auto catalog = std::make_unique<CodexModelCatalog>(
                CodexModelCatalog::Options{codex.locator.get(), codex.home, false, 15});
            QObject::connect(catalog.get(), &CodexModelCatalog::modelsChanged, [&] { delivered = true; });
            auto listing = threads();
            catalog->load();
            listing->summaries({"t1"}, true, [&](Answer) { delivered = true; });
            // Both queries must be under way here, or the block's end would not test a catalogue
            // that goes in the middle of one.
            EXPECT_TRUE(catalog->loading());
            EXPECT_TRUE(listing->listing());
        }
        // A fresh locator for the next round; the old one is gone before its lookup ends.
        auto replaced = std::make_unique<CLILocator>(CLILocator::Options{
            {{"SHELL", (codex.dir / "shell").string()}, {"HOME", codex.home.string()}}, codex.home, 10});
        // This assignment destroys the old locator while queries started with it may still be
        // running.
        codex.locator = std::move(replaced);
        // The order matters: once the pool is idle, whatever the queries posted is in the event
        // loop, and pumping it then would bring out a wrong delivery.
        CodexQueryRun::pool().waitForDone();
        test::pump(20);
        EXPECT_FALSE(delivered) << round;
    }
    // Five rounds with one model query and one thread query each make ten launches.
    EXPECT_EQ(codex.runs().size(), 10u) << "every query still ran to its end";
}
