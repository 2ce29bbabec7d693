/*
 * Drives a SessionWriter over a project store in a temporary folder and reads the store back to
 * see what landed. A write is still under way when record() returns, so tests that expect one wait
 * until writing() turns false before they look. The writer's persistedID() is its own memory of
 * what is recorded and decides whether a record() writes at all. Failed writes reach the fixture
 * through the callback given to the writer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "TestSupport.hpp"
#include "agent/Conversation/ConversationScope.hpp"
#include "app/Chat/SessionWriter.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using agent::Harness;

namespace {

// A writer over a real project store; the messages of failed writes are kept.
class SessionWriterTest : public ::testing::Test {
protected:
    // The order matters: the hub gets a project folder that exists, and the set must have its id
    // before a scope can name it.
    void SetUp() override {
        fs::create_directories(project / ".korvanta/sets");
        hub = std::make_unique<test::FakeHub>(project, 0.3);
        setID = hub->store().createSet("Weather").id;
        writer = std::make_unique<SessionWriter>(&owner, hub.get(), agent::ConversationScope::set(setID),
                                                 [this](const std::string& message) { failures.push_back(message); });
    }
    // Reads through a scope of its own, so the result comes from the store and not from what the
    // writer remembers.
    agent::ConversationScope::StoredChat stored() {
        return agent::ConversationScope::set(setID).storedChat(hub->store());
    }
    // False means the wait ran out, so callers assert on it before they read the store.
    bool waitWritten() {
        return test::waitUntil([&] { return !writer->writing(); });
    }

    test::AppFixture app;
    test::TempDir dir;
    fs::path project = dir / "project";
    std::unique_ptr<test::FakeHub> hub;
    std::string setID;
    QObject owner;
    std::vector<std::string> failures;
    // Declared last and so destroyed first: its destructor waits for running work, which may still
    // need the hub and the list of failures.
    std::unique_ptr<SessionWriter> writer;
};

} // namespace

// The empty id clears the current session but adds nothing to the list of sessions, so the list
// holds three ids after four writes. Any other order would leave a different current id or a
// different list.
TEST_F(SessionWriterTest, WritesLandInTheOrderTheyWereMade) {
    writer->record(std::string("one"), Harness::claude);
    writer->record(std::string("two"), Harness::claude);
    writer->record(std::nullopt, Harness::claude);
    writer->record(std::string("three"), Harness::claude);
    ASSERT_TRUE(waitWritten());
    EXPECT_EQ(stored().current.at(Harness::claude), "three");
    EXPECT_EQ(stored().sessions.at(Harness::claude), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(writer->persistedID(), "three");
    EXPECT_TRUE(failures.empty());
}

// setPersistedID() changes only the writer's memory. An equal id, or none after none, starts no
// write, so writing() can be checked at once without a wait.
TEST_F(SessionWriterTest, ASessionAlreadyRecordedIsNotWrittenAgain) {
    writer->setPersistedID(std::string("kept"));
    writer->record(std::string("kept"), Harness::claude);
    EXPECT_FALSE(writer->writing());
    EXPECT_FALSE(stored().current.contains(Harness::claude)) << "nothing was written";
    writer->setPersistedID(std::nullopt);
    writer->record(std::nullopt, Harness::claude);
    EXPECT_FALSE(writer->writing());
}

TEST_F(SessionWriterTest, AFailedWriteIsReportedForgottenAndCanBeTriedAgain) {
    {
        test::HeldLock lock(project / ".korvanta/.lock", 1500);
        writer->record(std::string("first-session"), Harness::claude);
        ASSERT_TRUE(waitWritten());
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].empty());
    // The id must be forgotten, or the second record() below would take it for already recorded
    // and write nothing. The lock is released by then, as its block has ended.
    EXPECT_FALSE(writer->persistedID());
    writer->record(std::string("first-session"), Harness::claude);
    ASSERT_TRUE(waitWritten());
    EXPECT_EQ(stored().current.at(Harness::claude), "first-session");
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(SessionWriterTest, StoreWorkRunsOffTheGUIThreadAndTheWriterWaitsForItWhenItGoes) {
    bool done = false;
    // The second function receives what the first returned, so 42 shows that the result was handed
    // on.
    writer->run([] { return 42; }, [&](int value) { done = value == 42; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // Work still running when the writer goes is waited for.
    std::atomic<bool> finished = false;
    writer->run(
        [&] {
            QThread::msleep(50);
            finished = true;
            return 0;
        },
        [](int) {});
    // No event loop turns between this and the check, so finished can only be true if the
    // destructor itself waited. That wait also keeps the captured local valid for the work.
    writer.reset();
    EXPECT_TRUE(finished);
}

TEST_F(SessionWriterTest, TheStoredChatIsReadOrEmptyWhenItCannotBe) {
    hub->store().setChat(setID, "codex", "thread-1");
    auto scope = agent::ConversationScope::set(setID);
    auto read = SessionWriter::stored(&hub->store(), scope);
    EXPECT_EQ(read.current.at(Harness::codex), "thread-1");

    EXPECT_EQ(SessionWriter::stored(nullptr, scope), agent::ConversationScope::StoredChat{}) << "a closed project";
    // The record breaks off in the middle of its JSON. It gives the same empty chat as a null
    // store, and no exception reaches the caller.
    test::writeFile(hub->store().setURL(setID), "{\"chat\": {\"agent\": ");
    EXPECT_EQ(SessionWriter::stored(&hub->store(), scope), agent::ConversationScope::StoredChat{}) << "a half-written record";
}
