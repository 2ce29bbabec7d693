#include "agent/Keys/KeyPeer.hpp"

#include <exception>

namespace korvanta::agent {

bool KeyPeer::trusts(const Facts& facts, const std::optional<Installed>& installed) {
    if (!facts.sameUser || !facts.steady || facts.traced || facts.injected) {
        return false;
    }
    if (!installed || installed->path.empty() || installed->hash.empty()) {
        return false;
    }
    if (!facts.path || !facts.hash || facts.hash->empty()) {
        return false;
    }
    return *facts.path == installed->path && *facts.hash == installed->hash;
}

KeySource::Response KeyPeer::answer(std::string_view request, bool trusted, const KeyLookup& key) {
    auto error = [](std::string text) { return KeySource::Response{std::nullopt, std::move(text)}; };
    if (!trusted) {
        return error(refusal);
    }
    std::string provider;
    try {
        // Trailing white space (the line feed) is fine; any other byte after the object is not.
        provider = KeySource::Request::fromJSON(nlohmann::json::parse(request)).provider;
    } catch (const std::exception&) {
        return error("Korvanta couldn't read the request");
    }
    auto known = imageProvider(provider);
    if (!known) {
        return error("Korvanta doesn't know the provider " + provider);
    }
    if (*known == ImageProvider::codex) {
        return error("Codex needs no key");
    }
    std::optional<std::string> found;
    try {
        found = key(*known);
    } catch (const std::exception& failure) {
        return error(failure.what());
    }
    if (!found || found->empty()) {
        return error("No " + displayName(*known) + " key in Korvanta's settings");
    }
    return KeySource::Response{std::move(found), std::nullopt};
}

} // namespace korvanta::agent
