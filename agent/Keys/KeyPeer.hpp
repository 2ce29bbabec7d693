#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/Generator/KeySource.hpp"

namespace korvanta::agent {

// Who may receive the user's keys, and the answer to one request line. Pure functions: the facts
// about a connected program are gathered by KeyPeerProbe.
class KeyPeer {
public:
    // What is known about the program at the other end of a key connection.
    struct Facts {
        // Its user id (SO_PEERCRED) is ours.
        bool sameUser = false;
        // It is the process that connected, still alive and running the executable it ran when
        // its connection was accepted; the executable that was hashed is the file at `path`.
        bool steady = false;
        // It holds the connection's other end alone, on close-on-exec descriptors only: no other
        // process can read the answer, and the socket was not opened before an exec.
        bool heldAlone = false;
        // Something traces one of its threads (TracerPid is not 0).
        bool traced = false;
        // It runs in another mount, user or network namespace than the broker: the files it loads,
        // the certificates it trusts and where its connections go are not what the broker sees,
        // and the user may read its memory there whatever it does. `apart` says which, as a
        // phrase; it is also set when its namespaces cannot be read.
        std::optional<std::string> apart;
        // It brings in code from outside the system's library folders and the installed tool's:
        // started with LD_PRELOAD or LD_AUDIT, an environment naming library folders elsewhere,
        // or code mapped from elsewhere. `injection` says what, as a phrase.
        bool injected = false;
        std::optional<std::string> injection;
        // The resolved path of its executable.
        std::optional<std::string> path;
        // The lower-case hex SHA-256 of its executable.
        std::optional<std::string> hash;
        friend bool operator==(const Facts&, const Facts&) = default;
    };

    // The tool the application trusts: where the installed command links to (resolved anew for
    // each connection) and the hash of the tool shipped with the application (taken once).
    struct Installed {
        std::string path;
        std::string hash;
        friend bool operator==(const Installed&, const Installed&) = default;
    };

    // Looks a provider's key up: the key, none, or a KeyStoreError (any exception) with a message.
    using KeyLookup = std::function<std::optional<std::string>(ImageProvider)>;
    // The base URL the application keeps the custom provider's key for (its own image settings).
    using BaseURLLookup = std::function<std::optional<std::string>()>;

    // What is known about a trusted peer once it was asked to make itself unreadable, just
    // before its key would go.
    struct Sealing {
        // It said it had done so before its time was up.
        bool answered = false;
        // It is still the process that asked.
        bool steady = false;
        // Something traces one of its threads.
        bool traced = false;
        // A program of its account without privileges could open its memory.
        bool readable = true;
        friend bool operator==(const Sealing&, const Sealing&) = default;
    };

    static constexpr const char* refusal = "Korvanta only hands keys to the korvanta it installed";

    // Trusted exactly when the peer runs as this user in the broker's namespaces, stayed steady,
    // holds its end alone, is neither traced nor injected, and its executable is the installed
    // tool's file with the shipped tool's hash.
    static bool trusts(const Facts& facts, const std::optional<Installed>& installed);
    // Why the key still does not go to a trusted peer, as a phrase; none when it may.
    static std::optional<std::string> unsealed(const Sealing& sealing);

    // The reply to the bytes received from a peer (the line feed and anything read with it
    // included). Exactly one of key and error is set. The custom provider's key is handed over
    // only to a request that names the base URL the key is kept for, and the reply names it too.
    // `customKeyPlace` says where the custom endpoint's key is kept, which no settings row edits
    // ("Korvanta's settings" when not told). An untrusted peer gets `refused` (the plain refusal
    // when empty).
    static KeySource::Response answer(std::string_view request, bool trusted, const KeyLookup& key,
                                      const BaseURLLookup& customBaseURL = {}, const std::string& customKeyPlace = {},
                                      std::string_view refused = {});
    // Why a peer of this user is not trusted, when the facts tell (another namespace, code loaded
    // from elsewhere, a tracer), as a phrase.
    static std::optional<std::string> reasonFor(const Facts& facts);
    // The refusal an untrusted peer gets: the plain refusal, followed by the reason when there is one.
    static std::string refusalFor(const Facts& facts);
    static std::string refusalFor(const std::optional<std::string>& reason);
};

} // namespace korvanta::agent
