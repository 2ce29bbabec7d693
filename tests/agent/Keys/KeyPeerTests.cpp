#include "agent/Keys/KeyPeer.hpp"

#include <gtest/gtest.h>

#include "agent/Keys/KeyStoreError.hpp"

namespace korvanta::agent {
namespace {

const std::string toolPath = "/home/u/.local/share/korvanta/0.8.9/korvanta";
const std::string toolHash = std::string(64, 'a');

KeyPeer::Facts genuine() {
    KeyPeer::Facts facts;
    facts.sameUser = true;
    facts.steady = true;
    facts.heldAlone = true;
    facts.path = toolPath;
    facts.hash = toolHash;
    return facts;
}

TEST(KeyPeer, TrustsOnlyTheInstalledToolRunByThisUser) {
    const KeyPeer::Installed installed{toolPath, toolHash};
    struct Case {
        const char* name;
        std::function<void(KeyPeer::Facts&)> change;
        bool trusted;
    };
    const Case cases[] = {
        {"the installed tool", [](KeyPeer::Facts&) {}, true},
        {"another user", [](KeyPeer::Facts& f) { f.sameUser = false; }, false},
        {"a process that changed while looked at", [](KeyPeer::Facts& f) { f.steady = false; }, false},
        {"a connection another process holds too, or one opened before an exec",
         [](KeyPeer::Facts& f) { f.heldAlone = false; }, false},
        {"traced", [](KeyPeer::Facts& f) { f.traced = true; }, false},
        {"started with LD_PRELOAD", [](KeyPeer::Facts& f) { f.injected = true; }, false},
        {"in another namespace", [](KeyPeer::Facts& f) { f.apart = "it runs in another mount namespace"; }, false},
        {"a copy at another path", [](KeyPeer::Facts& f) { f.path = "/tmp/korvanta"; }, false},
        {"another program at the path", [](KeyPeer::Facts& f) { f.hash = std::string(64, 'b'); }, false},
        {"no path", [](KeyPeer::Facts& f) { f.path.reset(); }, false},
        {"no hash", [](KeyPeer::Facts& f) { f.hash.reset(); }, false},
        {"an empty hash", [](KeyPeer::Facts& f) { f.hash = ""; }, false},
    };
    for (const auto& c : cases) {
        KeyPeer::Facts facts = genuine();
        c.change(facts);
        EXPECT_EQ(KeyPeer::trusts(facts, installed), c.trusted) << c.name;
    }
    EXPECT_FALSE(KeyPeer::trusts(genuine(), std::nullopt)) << "nothing installed";
    EXPECT_FALSE(KeyPeer::trusts(genuine(), KeyPeer::Installed{toolPath, ""}));
    KeyPeer::Facts empty = genuine();
    empty.hash = "";
    EXPECT_FALSE(KeyPeer::trusts(empty, KeyPeer::Installed{toolPath, ""})) << "empty hashes never match";
}

TEST(KeyPeer, ARefusedPeerOfThisUserIsToldWhy) {
    const std::string loads = "its LD_LIBRARY_PATH names /tmp/x, outside the system's library folders";
    const std::string apart = "it runs in another user and mount namespace than the Korvanta app";
    struct Case {
        const char* name;
        std::function<void(KeyPeer::Facts&)> change;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"nothing wrong that it could put right", [](KeyPeer::Facts&) {}, std::nullopt},
        {"code from elsewhere", [&](KeyPeer::Facts& f) { f.injected = true; f.injection = loads; }, loads},
        {"traced", [](KeyPeer::Facts& f) { f.traced = true; }, "it is traced"},
        // In another namespace, what else was seen of it is not what the broker sees.
        {"another namespace first",
         [&](KeyPeer::Facts& f) {
             f.injected = true;
             f.injection = loads;
             f.traced = true;
             f.apart = apart;
         },
         apart},
        // Another account is told nothing of what was seen of it.
        {"another account",
         [&](KeyPeer::Facts& f) {
             f.sameUser = false;
             f.injected = true;
             f.injection = loads;
             f.apart = apart;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        KeyPeer::Facts facts = genuine();
        c.change(facts);
        EXPECT_EQ(KeyPeer::reasonFor(facts), c.reason) << c.name;
        const std::string refusal = c.reason ? std::string(KeyPeer::refusal) + ": " + *c.reason : KeyPeer::refusal;
        EXPECT_EQ(KeyPeer::refusalFor(facts), refusal) << c.name;
        EXPECT_EQ(KeyPeer::answer("{\"provider\":\"openai\"}\n", false, [](ImageProvider) { return "sk"; }, {}, {},
                                  refusal),
                  (KeySource::Response{std::nullopt, refusal, std::nullopt}))
            << c.name;
    }
}

TEST(KeyPeer, AKeyGoesOnlyToAToolThatMadeItselfUnreadable) {
    const KeyPeer::Sealing sealed{true, true, false, false};
    struct Case {
        const char* name;
        std::function<void(KeyPeer::Sealing&)> change;
        std::optional<std::string> unsealed;
    };
    const Case cases[] = {
        {"sealed", [](KeyPeer::Sealing&) {}, std::nullopt},
        {"no answer in time", [](KeyPeer::Sealing& s) { s.answered = false; },
         "it did not make itself unreadable in time"},
        {"gone or another process", [](KeyPeer::Sealing& s) { s.steady = false; },
         "it ended or changed while it was asked"},
        {"traced", [](KeyPeer::Sealing& s) { s.traced = true; }, "it is traced"},
        {"still readable", [](KeyPeer::Sealing& s) { s.readable = true; },
         "other programs of this account can still read its memory"},
    };
    for (const auto& c : cases) {
        KeyPeer::Sealing sealing = sealed;
        c.change(sealing);
        EXPECT_EQ(KeyPeer::unsealed(sealing), c.unsealed) << c.name;
    }
    EXPECT_EQ(KeyPeer::unsealed(KeyPeer::Sealing{}), "it did not make itself unreadable in time") << "nothing known";
}

TEST(KeyPeer, AnswersOneRequest) {
    std::vector<ImageProvider> asked;
    auto lookup = [&asked](ImageProvider provider) -> std::optional<std::string> {
        asked.push_back(provider);
        switch (provider) {
        case ImageProvider::openai:
            return "sk-openai-key";
        case ImageProvider::openrouter:
            return std::nullopt;
        case ImageProvider::custom:
            return "";
        case ImageProvider::codex:
            break;
        }
        return "never";
    };
    auto failing = [](ImageProvider) -> std::optional<std::string> {
        throw KeyStoreError("The keyring refused: the collection is locked");
    };
    using Response = KeySource::Response;
    auto error = [](std::string text) { return Response{std::nullopt, std::move(text), std::nullopt}; };
    auto key = [](std::string text) { return Response{std::move(text), std::nullopt, std::nullopt}; };
    struct Case {
        std::string request;
        bool trusted;
        bool fails;
        Response response;
    };
    const Case cases[] = {
        {"{\"provider\":\"openai\"}\n", true, false, key("sk-openai-key")},
        {"{\"provider\":\"openai\"}", true, false, key("sk-openai-key")},
        {" {\"provider\" : \"openai\"} \r\n", true, false, key("sk-openai-key")},
        {"{\"provider\":\"openai\"}\n", false, false, error("Korvanta only hands keys to the korvanta it installed")},
        {"garbage", false, false, error("Korvanta only hands keys to the korvanta it installed")},
        {"{\"provider\":\"openai\"}\n{\"provider\":\"openai\"}", true, false, error("Korvanta couldn't read the request")},
        {"", true, false, error("Korvanta couldn't read the request")},
        {"{\"provider\":7}\n", true, false, error("Korvanta couldn't read the request")},
        {"{}\n", true, false, error("Korvanta couldn't read the request")},
        {"[\"openai\"]\n", true, false, error("Korvanta couldn't read the request")},
        {"{\"provider\":\"open", true, false, error("Korvanta couldn't read the request")},
        {"{\"provider\":\"OpenAI\"}\n", true, false, error("Korvanta doesn't know the provider OpenAI")},
        {"{\"provider\":\"\"}\n", true, false, error("Korvanta doesn't know the provider ")},
        {"{\"provider\":\"codex\"}\n", true, false, error("Codex needs no key")},
        {"{\"provider\":\"openrouter\"}\n", true, false, error("No OpenRouter key in Korvanta's settings")},
        {"{\"provider\":\"custom\"}\n", true, false, error("No Custom endpoint key in Korvanta's settings")},
        {"{\"provider\":\"openai\"}\n", true, true, error("The keyring refused: the collection is locked")},
    };
    for (const auto& c : cases) {
        asked.clear();
        KeyPeer::KeyLookup chosen = c.fails ? KeyPeer::KeyLookup(failing) : KeyPeer::KeyLookup(lookup);
        EXPECT_EQ(KeyPeer::answer(c.request, c.trusted, chosen), c.response) << c.request;
    }
    asked.clear();
    KeyPeer::answer("{\"provider\":\"codex\"}\n", true, lookup);
    KeyPeer::answer("{\"provider\":\"openai\"}\n", false, lookup);
    EXPECT_TRUE(asked.empty()) << "neither codex nor a stranger reaches the store";
}

TEST(KeyPeer, HandsTheCustomEndpointsKeyOnlyForItsBaseURL) {
    auto lookup = [](ImageProvider provider) -> std::optional<std::string> {
        return provider == ImageProvider::custom ? std::optional<std::string>("sk-custom") : std::nullopt;
    };
    const std::string kept = "https://images.example/v1";
    using Response = KeySource::Response;
    auto error = [](std::string text) { return Response{std::nullopt, std::move(text), std::nullopt}; };
    struct Case {
        const char* name;
        std::string request;
        std::optional<std::string> stored;
        Response response;
    };
    const Case cases[] = {
        {"the base URL it is kept for", "{\"provider\":\"custom\",\"baseURL\":\"https://images.example/v1\"}\n", kept,
         Response{"sk-custom", std::nullopt, kept}},
        {"another base URL", "{\"provider\":\"custom\",\"baseURL\":\"https://evil.example/v1\"}\n", kept,
         error("Korvanta keeps its Custom endpoint key for https://images.example/v1, not for https://evil.example/v1")},
        {"a base URL that differs by a slash", "{\"provider\":\"custom\",\"baseURL\":\"https://images.example/v1/\"}\n",
         kept,
         error("Korvanta keeps its Custom endpoint key for https://images.example/v1, not for "
               "https://images.example/v1/")},
        {"no base URL", "{\"provider\":\"custom\"}\n", kept,
         error("Korvanta keeps its Custom endpoint key for https://images.example/v1, not for a request that names "
               "no baseURL")},
        {"none stored", "{\"provider\":\"custom\",\"baseURL\":\"https://images.example/v1\"}\n", std::nullopt,
         error("Korvanta's image.json names no baseURL for its Custom endpoint key")},
        {"a base URL that is not text", "{\"provider\":\"custom\",\"baseURL\":7}\n", kept,
         error("Korvanta couldn't read the request")},
        // Other providers' keys are not bound to any address.
        {"openai with a base URL", "{\"provider\":\"openai\",\"baseURL\":\"https://evil.example/v1\"}\n", kept,
         error("No OpenAI key in Korvanta's settings")},
    };
    for (const auto& c : cases) {
        auto stored = c.stored;
        EXPECT_EQ(KeyPeer::answer(c.request, true, lookup, [stored] { return stored; }), c.response) << c.name;
    }
    // No custom key: the answer names where it would be kept, as no settings row edits it; the
    // other providers' keys have their rows in Korvanta's settings.
    auto none = [](ImageProvider) -> std::optional<std::string> { return std::nullopt; };
    const std::string place = "Korvanta's key file ~/.local/share/Korvanta/dev-image-keys.json (its \"custom\" entry)";
    EXPECT_EQ(KeyPeer::answer("{\"provider\":\"custom\",\"baseURL\":\"https://images.example/v1\"}\n", true, none, {},
                              place),
              error("No Custom endpoint key in " + place));
    EXPECT_EQ(KeyPeer::answer("{\"provider\":\"openai\"}\n", true, none, {}, place),
              error("No OpenAI key in Korvanta's settings"));
    // Without a way to learn the base URL, the custom key stays home.
    EXPECT_EQ(KeyPeer::answer("{\"provider\":\"custom\",\"baseURL\":\"https://images.example/v1\"}\n", true, lookup),
              error("Korvanta's image.json names no baseURL for its Custom endpoint key"));
}

} // namespace
} // namespace korvanta::agent
