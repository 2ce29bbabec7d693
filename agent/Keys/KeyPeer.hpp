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
        // It stayed the same process while it was looked at (start time before and after) and the
        // executable that was hashed is the file at `path`.
        bool steady = false;
        // Something traces it (TracerPid is not 0).
        bool traced = false;
        // It was started with LD_PRELOAD or LD_AUDIT.
        bool injected = false;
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

    static constexpr const char* refusal = "Korvanta only hands keys to the korvanta it installed";

    // Trusted exactly when the peer runs as this user, stayed steady, is neither traced nor
    // injected, and its executable is the installed tool's file with the shipped tool's hash.
    static bool trusts(const Facts& facts, const std::optional<Installed>& installed);

    // The reply to the bytes received from a peer (the line feed and anything read with it
    // included). Exactly one of key and error is set.
    static KeySource::Response answer(std::string_view request, bool trusted, const KeyLookup& key);
};

} // namespace korvanta::agent
