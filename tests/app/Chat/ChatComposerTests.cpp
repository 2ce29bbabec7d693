// The chat's side of the composer: icon pills, the limit of attachments per message with its
// notes, pasted drafts and image numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QVariant>

#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ChatComposer.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using Part = ComposerDraft::Part;
using Token = std::shared_ptr<const ComposerToken>;

namespace {

// Each call makes a new token, even for a number used before. The image data is the same in every
// pill, so tests tell pills apart by number or by token.
Token imagePill(std::int64_t number) {
    return ComposerToken::make(ComposerToken::Kind::image(number, agent::MessageImage{"image/png", "AA=="}));
}

// The slug doubles as the title, which is why a draft's text shows the pill as "sun" in quotes.
// The reference has no image path.
Token iconPill(const std::string& set, const std::string& slug) {
    return ComposerToken::make(ComposerToken::Kind::icon(agent::AgentReference{set, slug, slug, ""}));
}

// A draft of `count` distinct image pills numbered from 1, separated by text.
ComposerDraft pills(int count) {
    // Pills and spaces alternate, so image n is the part at index 2 * (n - 1): image 1 at 0, image
    // 2 at 2. The removal test counts on this.
    ComposerDraft draft;
    for (int number = 1; number <= count; ++number) {
        draft.parts.push_back(Part::token(imagePill(number)));
        draft.parts.push_back(Part::text(" "));
    }
    return draft;
}

// Lists the image numbers in the order of the parts and passes over text and icon pills.
std::vector<std::int64_t> numbers(const std::vector<Part>& parts) {
    std::vector<std::int64_t> result;
    for (const auto& part : parts) {
        if (const auto* token = part.tokenValue()) {
            if (const auto* image = token->kind().as<ComposerToken::Kind::Image>()) {
                result.push_back(image->number);
            }
        }
    }
    return result;
}

// The note when a single image finds no room, in the singular. Other counts are spelled out where
// they are expected.
const std::string oneImage = "1 image was left out. A message takes 8 images at most.";

// Gives each test a project with one set and a chat about that set. Tests that need a clean note
// or number count make further chats on the same hub.
class DraftTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / ".korvanta/sets");
        hub = std::make_unique<test::FakeHub>(project);
        // The store assigns the set's id, so the chat can only be made after this.
        setID = hub->store().createSet("Weather").id;
        session = chat(agent::ConversationScope::set(setID));
    }

    // The session keeps a raw pointer to the hub, so it must be gone before the hub is. The order
    // of the fields below sees to that for the fixture's own session.
    std::unique_ptr<AgentSession> chat(agent::ConversationScope scope) {
        return std::make_unique<AgentSession>(hub.get(), std::move(scope), false);
    }
    // An icon the open project holds.
    void holdIcon(const std::string& slug, const std::string& title) {
        Icon icon;
        icon.slug = slug;
        icon.title = title;
        // The icon is entered only in the fake home's map, under "set/slug". The store supplies
        // the folder and image paths.
        hub->fakeHome().icons.insert_or_assign(
            setID + "/" + slug, IconSnapshot(icon, setID, hub->store().iconFolder(setID, slug),
                                             hub->store().iconImageURL(setID, slug), std::nullopt));
    }

    test::AppFixture app;
    test::TempDir dir;
    fs::path project = dir / "project";
    std::unique_ptr<test::FakeHub> hub;
    std::string setID;
    std::unique_ptr<AgentSession> session;
};

} // namespace

TEST_F(DraftTest, RoomForImagesGrantsWhatFitsBesideThePillsAndTheLoadingImages) {
    struct Case {
        const char* name;
        int pills;
        int loading;
        int asked;
        int granted;
        std::optional<std::string> note;
    };
    // Eight places less the pills and the loading images are free, and the grant is the smaller of
    // that and the number asked for. Six pills leave 2, so of three images one is left out. Five
    // pills and four loading make nine, which counts as no room and not as minus one. Asking for
    // nothing leaves nothing out, so even a full message ends without a note.
    const std::vector<Case> cases{
        {"six pills, three asked", 6, 0, 3, 2, oneImage},
        {"full message", 8, 0, 2, 0, "2 images were left out. A message takes 8 images at most."},
        {"more loading than free", 5, 4, 1, 0, oneImage},
        {"everything fits", 2, 1, 5, 5, std::nullopt},
        {"nothing asked", 8, 0, 0, 0, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto chat = this->chat(agent::ConversationScope::set(setID));
        chat->setDraft(pills(entry.pills));
        chat->setLoadingImages(entry.loading);
        chat->composer().noteLeftOut(4, "image");  // an earlier note; a grant of everything clears it
        QSignalSpy loadingChanges(chat.get(), &AgentSession::loadingImagesChanged);
        EXPECT_EQ(chat->composer().roomForImages(entry.asked), entry.granted);
        // A grant reserves its places by raising the loading count at once, so a second request
        // made before the images arrive cannot be given the same room.
        EXPECT_EQ(chat->loadingImages(), entry.loading + entry.granted);
        // Granting nothing leaves the count as it was, so observers are not told.
        EXPECT_EQ(loadingChanges.count(), entry.granted > 0 ? 1 : 0);
        EXPECT_EQ(chat->attachmentNote(), entry.note);
    }

    // A finished load hands its room back, never below nothing.
    session->setLoadingImages(2);
    // Two loading less one leaves 1. Reporting five more stops at 0, since a negative count would
    // grant more room than a message has. A negative report must not raise the count either.
    session->composer().imagesLoaded(1);
    EXPECT_EQ(session->loadingImages(), 1);
    session->composer().imagesLoaded(5);
    EXPECT_EQ(session->loadingImages(), 0);
    session->composer().imagesLoaded(-3);
    EXPECT_EQ(session->loadingImages(), 0);
}

TEST_F(DraftTest, AdmitTakesIconsThatFitAndIconsTheDraftHoldsAlready) {
    struct Case {
        const char* name;
        int pills;
        int loading;
        std::vector<std::string> draftIcons;
        std::vector<std::string> dropped;  // slugs in drop order
        std::vector<std::string> admitted;
        std::optional<std::string> note;
    };
    // Icons are taken in drop order, and an icon counts once however often it appears. With seven
    // pills, "a" takes the eighth place, a second "a" costs nothing and "b" is left out. An icon
    // the draft holds gets in even when the message is full. With six pills and two loading there
    // is no place for the first "a", so the second is no repeat of an admitted icon and both count
    // as left out.
    const std::vector<Case> cases{
        {"three new beside seven", 7, 0, {}, {"a", "b", "c"}, {"a"},
         "2 icons were left out. A message takes 8 images at most."},
        {"one in the draft, message full", 7, 0, {"sun"}, {"sun", "b"}, {"sun"},
         "1 icon was left out. A message takes 8 images at most."},
        {"the same icon twice, first fits", 7, 0, {}, {"a", "a", "b"}, {"a", "a"},
         "1 icon was left out. A message takes 8 images at most."},
        {"the same icon twice, first left out", 6, 2, {}, {"a", "a"}, {}, "2 icons were left out. A message takes 8 images at most."},
        {"all fit", 0, 0, {}, {"a", "b"}, {"a", "b"}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto chat = this->chat(agent::ConversationScope::set(setID));
        ComposerDraft draft = pills(entry.pills);
        for (const auto& slug : entry.draftIcons) {
            draft.parts.push_back(Part::token(iconPill(setID, slug)));
        }
        chat->setDraft(draft);
        chat->setLoadingImages(entry.loading);
        std::vector<Token> tokens;
        for (const auto& slug : entry.dropped) {
            tokens.push_back(iconPill(setID, slug));
        }
        auto admitted = chat->composer().admit(tokens);
        std::vector<std::string> slugs;
        for (const auto& token : admitted) {
            slugs.push_back(token->kind().as<ComposerToken::Kind::Icon>()->reference.slug);
            // Tokens are compared by pointer here, so an equal copy would not pass.
            EXPECT_NE(std::find(tokens.begin(), tokens.end(), token), tokens.end()) << "the same tokens come back";
        }
        EXPECT_EQ(slugs, entry.admitted);
        EXPECT_EQ(chat->attachmentNote(), entry.note);
        EXPECT_EQ(chat->loadingImages(), entry.loading) << "icons reserve nothing";
    }
}

TEST_F(DraftTest, IconTokensReferToTheProjectsIconsButNotToTheChatsOwnIcon) {
    holdIcon("sun", "Sun");
    holdIcon("rain", "Rain");
    hub->fakeHome().thumbnails.emplace(setID + "/sun", QVariant(QStringLiteral("sun thumbnail")));
    // Only the first and third drags name icons the project holds. The last has a known slug in
    // another set, which shows that the lookup goes by set and slug together.
    const std::vector<IconDrag> drags{{setID, "sun"}, {setID, "missing"}, {setID, "rain"}, {"other-set", "sun"}};

    // The set's chat gets a pill for each icon the project holds, in drag order.
    auto tokens = session->composer().iconTokens(drags);
    ASSERT_EQ(tokens.size(), 2u);
    const auto& sun = tokens[0]->kind().as<ComposerToken::Kind::Icon>()->reference;
    // Title and image path come from the project's icon, as the drag carries only the set and the
    // slug.
    EXPECT_EQ(sun, (agent::AgentReference{setID, "sun", "Sun", hub->store().iconImageURL(setID, "sun").string()}));
    EXPECT_EQ(tokens[0]->thumbnail(), QVariant(QStringLiteral("sun thumbnail")));
    EXPECT_EQ(tokens[1]->kind().as<ComposerToken::Kind::Icon>()->reference.title, "Rain");
    EXPECT_FALSE(tokens[1]->thumbnail().isValid()) << "no cached thumbnail, no thumbnail";
    EXPECT_NE(tokens[0]->id(), session->composer().iconTokens(drags)[0]->id()) << "each call makes new tokens";

    // The sun's own chat makes no pill for the sun.
    auto sunChat = chat(agent::ConversationScope::icon(setID, "sun"));
    tokens = sunChat->composer().iconTokens(drags);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0]->kind().as<ComposerToken::Kind::Icon>()->reference.slug, "rain");

    // Once the project has closed, nothing is found.
    hub->homeGone = true;
    // The chat can outlive the project's home, so a drop that comes late has to yield no pills.
    EXPECT_TRUE(session->composer().iconTokens(drags).empty());
}

TEST_F(DraftTest, APastedDraftIsRenumberedAndCutToWhatFits) {
    // The chat's draft holds image 1 (handed out, nothing sent): a pasted 1 and 2 become 2 and 3.
    auto held = imagePill(1);
    // Asking for a number also uses it up, so 1 is taken from here on even before the pill is in
    // the draft.
    EXPECT_EQ(session->composer().nextImageNumber(), 1);
    session->setDraft(ComposerDraft{{Part::text("Look "), Part::token(held)}});
    auto pastedOne = imagePill(1);
    auto pastedTwo = imagePill(2);
    // Adopting only returns what may be inserted. It renumbers the pasted pills and sets the note,
    // but does not touch the session's draft.
    ComposerDraft adopted = session->composer().adopt(ComposerDraft{{Part::token(pastedOne), Part::text(" vs "), Part::token(pastedTwo)}});
    EXPECT_EQ(numbers(adopted.parts), (std::vector<std::int64_t>{2, 3}));
    ASSERT_EQ(adopted.parts.size(), 3u);
    EXPECT_EQ(adopted.parts[1], Part::text(" vs "));
    // The numbers given to pasted pills count as handed out, so a later image starts at 4.
    EXPECT_EQ(session->imageNumber(), 3);
    EXPECT_EQ(session->attachmentNote(), std::nullopt);
    EXPECT_EQ(session->draft().parts.size(), 2u) << "the chat's draft is left to the composer";

    // Beside seven pills only one new attachment fits; text and pills the draft holds stay.
    auto heldIcon = iconPill(setID, "sun");
    session->setDraft(ComposerDraft{[&] {
        auto parts = pills(7).parts;
        parts.push_back(Part::token(heldIcon));
        return parts;
    }()});
    // Seven images and the sun fill all eight places. The pasted sun is already held and stays,
    // while the moon and image 40 are dropped, which leaves "a", the sun and "b".
    ASSERT_EQ(session->draft().attachmentKeys().size(), 8u);
    adopted = session->composer().adopt(ComposerDraft{{Part::text("a"), Part::token(iconPill(setID, "sun")), Part::text("b"),
                                             Part::token(iconPill(setID, "moon")), Part::token(imagePill(40))}});
    ASSERT_EQ(adopted.parts.size(), 3u);
    EXPECT_EQ(adopted.text(), "a\"sun\"b");
    // An icon and an image left out together are counted in one sum and called images.
    EXPECT_EQ(session->attachmentNote(), "2 images were left out. A message takes 8 images at most.");

    // An empty paste clears the note and inserts nothing.
    adopted = session->composer().adopt(ComposerDraft{});
    EXPECT_TRUE(adopted.parts.empty());
    EXPECT_EQ(session->attachmentNote(), std::nullopt);
}

TEST_F(DraftTest, OutgoingImagesGetNumbersNoSentMessageUsedAndHandedOutNumbersGrow) {
    // Image 3 was sent; the last number handed out is 5. Pills 2, 5 and another 5 become 6, 5, 7.
    session->append(AgentRow::Kind::user("The old one [Image #3]", {}));
    // The number is read from the "[Image #3]" marker in the sent row's text.
    EXPECT_EQ(session->sentImageNumber(), 3);
    EXPECT_EQ(session->composer().nextImageNumber(), 4);
    EXPECT_EQ(session->composer().nextImageNumber(), 5);
    auto first = imagePill(5);
    const std::vector<Part> parts{Part::token(imagePill(2)), Part::token(first), Part::token(imagePill(5))};
    // 2 is not above the sent 3, so it could be mistaken for an older image and gets the next free
    // number, 6. The first 5 is above 3 and not yet used in this list, so it stays. The second 5
    // repeats it and gets 7.
    auto renumbered = session->composer().distinctNumbers(parts, {});
    EXPECT_EQ(numbers(renumbered), (std::vector<std::int64_t>{6, 5, 7}));
    EXPECT_EQ(renumbered[1], Part::token(first)) << "a pill that keeps its number keeps its token";
    EXPECT_EQ(session->imageNumber(), 7);

    // The draft's own numbers count: the next loaded image goes past them.
    session->setDraft(ComposerDraft{{Part::token(imagePill(12))}});
    // The next number is one past the highest of those sent, handed out and in the draft: here 3,
    // 7 and 12.
    EXPECT_EQ(session->composer().nextImageNumber(), 13);

    // Nothing sent and pills 1 and 2: unchanged, the same tokens.
    auto fresh = chat(agent::ConversationScope::set(setID));
    const std::vector<Part> plain{Part::token(imagePill(1)), Part::token(imagePill(2))};
    // With nothing sent and no repeats there is no reason to renumber, and the parts compare equal
    // to those passed in.
    EXPECT_EQ(fresh->composer().distinctNumbers(plain, {}), plain);
}

TEST_F(DraftTest, RemovingAPillClearsTheNoteAndTypingDoesNot) {
    ComposerDraft full = pills(8);
    session->setDraft(full);
    EXPECT_EQ(session->composer().roomForImages(1), 0);
    ASSERT_EQ(session->attachmentNote(), oneImage);
    // The spies are made after the note is set, so they count only the changes that follow.
    QSignalSpy drafts(session.get(), &AgentSession::draftChanged);
    QSignalSpy notes(session.get(), &AgentSession::attachmentNoteChanged);

    // The same parts again: observers hear nothing, the note stays.
    session->setDraft(full);
    EXPECT_EQ(drafts.count(), 0);
    // Typing, or adding a pill, leaves the note.
    full.parts.push_back(Part::text("more words"));
    session->setDraft(full);
    EXPECT_EQ(drafts.count(), 1);
    EXPECT_EQ(session->attachmentNote(), oneImage);
    // A pill of a number already held counts as no new attachment and is no removal either.
    full.parts.push_back(full.parts[0]);
    // The added part is image 1 again. Attachments are told apart by key, so the draft still holds
    // eight.
    session->setDraft(full);
    EXPECT_EQ(session->attachmentNote(), oneImage);
    EXPECT_EQ(notes.count(), 0);

    // Removing one: the note goes.
    full.parts.erase(full.parts.begin() + 2);
    // The part erased is image 2, at index 2. Erasing the first part would not do, because image 1
    // is also at the end of the draft and the number of distinct attachments would stay at eight.
    session->setDraft(full);
    EXPECT_EQ(session->attachmentNote(), std::nullopt);
    EXPECT_EQ(notes.count(), 1);
}
