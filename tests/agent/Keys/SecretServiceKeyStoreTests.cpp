#include "agent/Keys/SecretServiceKeyStore.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "agent/Keys/KeyStoreChoice.hpp"
#include "core/Base/Environment.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta::agent {
namespace {

// These run only inside tests/agent/Keys/private_keyring.sh: a private session bus with a fresh,
// unlocked GNOME Keyring whose files live in a temporary folder. Never against the user's own.
bool onPrivateKeyring() {
    const char* marker = std::getenv("KORVANTA_TEST_PRIVATE_KEYRING");
    return marker && std::string(marker) == "1";
}

// What `secret-tool search` reports about the items of a provider: label and attributes.
std::string itemsOf(const std::string& account) {
    auto output = Subprocess::run("/usr/bin/secret-tool",
                                  {"search", "--all", "service", SecretServiceKeyStore::service, "account", account},
                                  currentEnvironment(), 60);
    return output.stdout_ + output.stderr_;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

TEST(SecretServiceKeyStore, SavesReplacesListsAndDeletes) {
    if (!onPrivateKeyring()) {
        GTEST_SKIP() << "runs under private_keyring.sh";
    }
    ASSERT_TRUE(SecretServiceKeyStore::answers());
    SecretServiceKeyStore store;
    store.deleteKey(ImageProvider::openai);
    store.deleteKey(ImageProvider::openrouter);
    EXPECT_EQ(store.key(ImageProvider::openai), std::nullopt);
    EXPECT_TRUE(store.masks().empty());

    store.save("sk-proj-first-0123456789abcdef", ImageProvider::openai);
    EXPECT_EQ(store.key(ImageProvider::openai), "sk-proj-first-0123456789abcdef");
    std::string items = itemsOf("openai");
    EXPECT_EQ(countOf(items, "label = Korvanta OpenAI image key"), 1u) << items;

    store.save("sk-proj-second-9876543210zyxwv", ImageProvider::openai);
    EXPECT_EQ(store.key(ImageProvider::openai), "sk-proj-second-9876543210zyxwv");
    items = itemsOf("openai");
    EXPECT_EQ(countOf(items, "label = "), 1u) << "replaced, not added: " << items;
    EXPECT_EQ(countOf(items, "attribute.mask = sk-\u2026zyxwv"), 0u);
    EXPECT_EQ(countOf(items, "attribute.mask = sk-\u2026yxwv"), 1u) << items;

    store.save("short-key", ImageProvider::openrouter);
    EXPECT_EQ(store.masks(), (std::map<ImageProvider, std::string>{{ImageProvider::openai, "sk-\u2026yxwv"},
                                                                   {ImageProvider::openrouter, "\u2022\u2022\u2022\u2022"}}));

    store.deleteKey(ImageProvider::openrouter);
    store.deleteKey(ImageProvider::openrouter);
    store.deleteKey(ImageProvider::custom);
    EXPECT_EQ(store.key(ImageProvider::openrouter), std::nullopt);
    EXPECT_EQ(store.masks().size(), 1u);
    store.deleteKey(ImageProvider::openai);
}

TEST(SecretServiceKeyStore, ListsItemsWrittenByOthersByTheirAttributes) {
    if (!onPrivateKeyring()) {
        GTEST_SKIP() << "runs under private_keyring.sh";
    }
    SecretServiceKeyStore store;
    // An item without a mask, one for an account that is no provider, and an empty secret.
    struct Item {
        std::string account;
        std::string secret;
    };
    for (const Item& item : {Item{"custom", "custom-key"}, Item{"someone", "other"}, Item{"openrouter", ""}}) {
        std::string line = "printf '%s' '" + item.secret + "' | /usr/bin/secret-tool store --label=x service " +
                           SecretServiceKeyStore::service + " account " + item.account;
        auto output = Subprocess::run("/bin/sh", {"-c", line}, currentEnvironment(), 60);
        ASSERT_EQ(output.status, 0) << output.stderr_;
    }
    auto masks = store.masks();
    EXPECT_EQ(masks[ImageProvider::custom], "Saved key");
    EXPECT_EQ(masks.count(ImageProvider::codex), 0u);
    EXPECT_EQ(store.key(ImageProvider::custom), "custom-key");
    EXPECT_EQ(store.key(ImageProvider::openrouter), std::nullopt) << "an empty secret is no key";
    for (ImageProvider provider : allImageProviders) {
        store.deleteKey(provider);
    }
    EXPECT_TRUE(store.masks().empty());
}

TEST(KeyStoreChoice, PicksTheSecretServiceWhenOneAnswers) {
    Environment environment{{"HOME", "/nonexistent-home"}, {"XDG_DATA_HOME", "/nonexistent-data"}};
    KeyStoreChoice choice = KeyStoreChoice::make(environment);
    ASSERT_NE(choice.store, nullptr);
    if (onPrivateKeyring()) {
        EXPECT_EQ(choice.kind, KeyStoreChoice::Kind::secretService);
        return;
    }
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) {
        GTEST_SKIP() << "a session bus of the test environment may answer";
    }
    EXPECT_EQ(choice.kind, KeyStoreChoice::Kind::file);
}

} // namespace
} // namespace korvanta::agent
