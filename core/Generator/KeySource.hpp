#pragma once

#include <filesystem>
#include <string_view>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/Generator/ImageProvider.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta {

// Obtains an image provider's API key: from the running application over its key socket, else
// from the provider's environment variable. No key is stored, logged or put into a message.
class KeySource {
public:
    // The client's question: one compact JSON line. A question for the custom provider's key
    // names the base URL the key is meant for.
    struct Request {
        std::string provider;
        std::optional<std::string> baseURL;
        nlohmann::json toJSON() const;
        // Throws JSONDecode::Error.
        static Request fromJSON(const nlohmann::json& json);
        friend bool operator==(const Request&, const Request&) = default;
    };

    // The application's answer: a key, or why it hands none over. The custom provider's key comes
    // with the base URL the application keeps it for.
    struct Response {
        std::optional<std::string> key;
        std::optional<std::string> error;
        std::optional<std::string> baseURL;
        nlohmann::json toJSON() const;
        // Throws JSONDecode::Error.
        static Response fromJSON(const nlohmann::json& json);
        friend bool operator==(const Response&, const Response&) = default;
    };

    enum class Origin { app, environment };

    struct Found {
        std::string key;
        Origin origin;
        friend bool operator==(const Found&, const Found&) = default;
    };
    struct Missing {
        std::string message;
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    using Lookup = std::variant<Found, Missing>;

    // What the application said.
    struct AppAnswer {
        enum class Kind { key, refused, noAnswer };
        Kind kind;
        // The key, or the reason of a refusal.
        std::string text;
        static AppAnswer keyAnswer(std::string key) { return {Kind::key, std::move(key)}; }
        static AppAnswer refused(std::string reason) { return {Kind::refused, std::move(reason)}; }
        static AppAnswer noAnswer() { return {Kind::noAnswer, {}}; }
        friend bool operator==(const AppAnswer&, const AppAnswer&) = default;
    };

    // One socket exchange: the bytes of a reply, no reply in time (or a close without a byte),
    // or the socket could not be reached at all.
    struct Exchange {
        enum class Kind { reply, noReply, unreachable };
        Kind kind;
        std::string bytes;
        friend bool operator==(const Exchange&, const Exchange&) = default;
    };

    // The line the application sends in place of a key, once it would hand one over: the tool
    // makes itself unreadable to the other programs of its account (sealThisProcess) and answers
    // with `sealedLine`; the application looks at it again and only then sends the key. The tool
    // must still be readable while the application looks at it first (what it runs, loads and
    // holds), so it cannot do this before it asks.
    static constexpr std::string_view sealLine = "{\"seal\":true}";
    static constexpr std::string_view sealedLine = "{\"sealed\":true}";
    // Whether a line from the application (its line feed left off) asks the tool to seal itself.
    static bool asksToSeal(std::string_view line);
    // Makes this process non-dumpable for the rest of its run, as ssh-agent does: no program of
    // this account without privileges may then read its memory (/proc/<pid>/mem, ptrace, gdb,
    // gcore), and a crash leaves no core file with the key in it.
    static void sealThisProcess();

    // The most bytes of a path the socket address takes (with its terminating zero).
    static constexpr std::size_t maxPathBytes = 103;
    // A reply stops being read once it holds this many bytes.
    static constexpr std::size_t replyCap = 65536;

    // The key socket: $KORVANTA_KEY_SOCKET (tilde expanded) when set and not empty; else
    // keys.sock in "korvanta" in the user's runtime folder when that exists and is the user's;
    // else keys.sock in the support folder. The one place the tool and the application learn it.
    static std::filesystem::path socketURL(const Environment& environment);

    // Asks the application, then reads the provider's key variable (trimmed); otherwise a
    // message that says what went wrong. Blocks at most about `patience` in all. The custom
    // provider's key is asked for `baseURL`: the application hands it over only for the base URL
    // it keeps it for, and an answer for any other is not used.
    static Lookup lookup(ImageProvider provider, const Environment& environment, double patience, double slowAfter,
                         const std::function<void()>& onWait = {},
                         const std::optional<std::string>& baseURL = std::nullopt);
    // How long a lookup waited, as its message says it: whole minutes from a minute on, else
    // seconds rounded up ("30 seconds", "1 minute", "3 minutes").
    static std::string patienceText(double patience);
    // lookup with 180 s patience, a 5 s threshold and no wait callback; nothing when missing.
    static std::optional<std::pair<std::string, Origin>> key(ImageProvider provider, const Environment& environment);

    // The socket part alone; nothing when the application cannot be asked. A key handed over once
    // this process sealed itself is kept for the rest of the run and not asked for again: the
    // application can no longer look at a sealed process.
    static std::optional<AppAnswer> askApp(ImageProvider provider, const Environment& environment, double patience,
                                           double slowAfter, const std::function<void()>& onWait = {},
                                           const std::optional<std::string>& baseURL = std::nullopt);
    // Given each whole line of the application's reply (its line feed left off): a line to send
    // back, after which a new reply is awaited, or none when the line ends the exchange.
    using Follow = std::function<std::optional<std::string>(std::string_view line)>;
    // Sends `line` and reads the reply; without `follow`, a reply is over when the application
    // closes or falls quiet after sending, with it also at a line feed it returns no line for.
    static Exchange exchange(const std::filesystem::path& path, const std::string& line, double patience,
                             double slowAfter, const std::function<void()>& onWait = {}, const Follow& follow = {});
};

} // namespace korvanta
