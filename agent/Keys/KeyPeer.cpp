/*
 * Decides from facts gathered elsewhere whether a connected program may have a key, and builds the
 * reply to its request. A peer passes through trusts, then unsealed just before its key goes,
 * while reasonFor and refusalFor word a refusal. The functions keep no state; answer reaches the
 * stored key and the kept base URL through the lookups it is given. Its checks run from the peer
 * to the request to the key, and the first that fails decides the reply.
 */
#include "agent/Keys/KeyPeer.hpp"

#include <exception>

namespace korvanta::agent {

bool KeyPeer::trusts(const Facts& facts, const std::optional<Installed>& installed) {
    if (!facts.sameUser || !facts.steady || !facts.heldAlone || facts.traced || facts.apart || facts.injected) {
        return false;
    }
    // An installed tool that cannot be named or hashed matches no peer; without this, two empty
    // values could compare equal.
    if (!installed || installed->path.empty() || installed->hash.empty()) {
        return false;
    }
    if (!facts.path || !facts.hash || facts.hash->empty()) {
        return false;
    }
    return *facts.path == installed->path && *facts.hash == installed->hash;
}

std::optional<std::string> KeyPeer::unsealed(const Sealing& sealing) {
    // A default Sealing stops here, so a peer nobody asked gets no key. Steadiness comes before
    // the two memory readings because they say nothing about the peer once its process has
    // changed.
    if (!sealing.answered) {
        return "it did not make itself unreadable in time";
    }
    if (!sealing.steady) {
        return "it ended or changed while it was asked";
    }
    if (sealing.traced) {
        return "it is traced";
    }
    if (sealing.readable) {
        return "other programs of this account can still read its memory";
    }
    return std::nullopt;
}

std::optional<std::string> KeyPeer::reasonFor(const Facts& facts) {
    // Another account is told nothing of what was seen of it.
    if (!facts.sameUser) {
        return std::nullopt;
    }
    // In another namespace, what else was seen is not what the broker would see.
    if (facts.apart) {
        return facts.apart;
    }
    // Injection without a phrase falls through, so a tracer can still be named.
    if (facts.injected && facts.injection) {
        return facts.injection;
    }
    if (facts.traced) {
        return "it is traced";
    }
    return std::nullopt;
}

std::string KeyPeer::refusalFor(const Facts& facts) { return refusalFor(reasonFor(facts)); }

std::string KeyPeer::refusalFor(const std::optional<std::string>& reason) {
    return reason ? std::string(refusal) + ": " + *reason : std::string(refusal);
}

KeySource::Response KeyPeer::answer(std::string_view request, bool trusted, const KeyLookup& key,
                                    const BaseURLLookup& customBaseURL, const std::string& customKeyPlace,
                                    std::string_view refused) {
    auto error = [](std::string text) { return KeySource::Response{std::nullopt, std::move(text), std::nullopt}; };
    // Comes before parsing, so a refused peer's bytes are never decoded and its reply does not
    // depend on them.
    if (!trusted) {
        return error(refused.empty() ? std::string(refusal) : std::string(refused));
    }
    KeySource::Request decoded;
    try {
        // Trailing white space (the line feed) is fine; any other byte after the object is not.
        decoded = KeySource::Request::fromJSON(nlohmann::json::parse(request));
    } catch (const std::exception&) {
        return error("Korvanta couldn't read the request");
    }
    const std::string& provider = decoded.provider;
    auto known = imageProvider(provider);
    if (!known) {
        return error("Korvanta doesn't know the provider " + provider);
    }
    if (*known == ImageProvider::codex) {
        return error("Codex needs no key");
    }
    std::optional<std::string> found;
    try {
        // The key is looked up before the base URL is compared, so a request failing on both
        // counts hears about the missing key.
        found = key(*known);
    } catch (const std::exception& failure) {
        return error(failure.what());
    }
    if (!found || found->empty()) {
        const bool elsewhere = *known == ImageProvider::custom && !customKeyPlace.empty();
        return error("No " + displayName(*known) + " key in " + (elsewhere ? customKeyPlace : "Korvanta's settings"));
    }
    if (*known != ImageProvider::custom) {
        return KeySource::Response{std::move(found), std::nullopt, std::nullopt};
    }
    // The custom endpoint's key is bound to the base URL the application's own settings keep
    // with it: whatever the asking tool's environment says, the key goes nowhere else.
    std::optional<std::string> kept;
    // A lookup that throws ends like one that finds nothing: the key stays here.
    try {
        kept = customBaseURL ? customBaseURL() : std::nullopt;
    } catch (const std::exception&) {
        kept.reset();
    }
    const std::string name = displayName(*known);
    if (!kept || kept->empty()) {
        return error("Korvanta's image.json names no baseURL for its " + name + " key");
    }
    // The comparison is byte for byte: a trailing slash on one side alone is enough for a refusal.
    if (!decoded.baseURL || *decoded.baseURL != *kept) {
        return error("Korvanta keeps its " + name + " key for " + *kept + ", not for " +
                     (decoded.baseURL ? *decoded.baseURL : std::string("a request that names no baseURL")));
    }
    return KeySource::Response{std::move(found), std::nullopt, std::move(kept)};
}

} // namespace korvanta::agent
