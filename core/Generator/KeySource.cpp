#include "core/Generator/KeySource.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/Base/JSONDecode.hpp"
#include "core/Base/JSONWriter.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Generator/CustomEndpointText.hpp"
#include "core/Generator/ImageSettings.hpp"

namespace korvanta {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Closes the socket whatever the outcome.
struct Socket {
    int fd;
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

timeval receiveStep(double patience, double slowAfter) {
    double step = std::min(patience, slowAfter);
    // Zero would mean "wait for ever" to the kernel: the smallest step is one millisecond.
    if (!std::isfinite(step) || step < 0.001) {
        step = std::isnan(step) || step < 0.001 ? 0.001 : 86400.0;
    }
    step = std::min(step, 86400.0);
    double whole = std::floor(step);
    return timeval{static_cast<time_t>(whole), static_cast<suseconds_t>((step - whole) * 1e6)};
}

// The keys the application handed this process once it had sealed itself, by socket and request:
// a sealed process can no longer be looked at, so it is never asked again for the same key.
struct HandedKey {
    fs::path socket;
    KeySource::Request request;
    friend bool operator==(const HandedKey&, const HandedKey&) = default;
};

class HandedKeys {
public:
    std::optional<std::string> find(const HandedKey& asked) {
        std::lock_guard guard(mutex_);
        for (const auto& [handed, key] : keys_) {
            if (handed == asked) {
                return key;
            }
        }
        return std::nullopt;
    }
    void keep(const HandedKey& asked, const std::string& key) {
        std::lock_guard guard(mutex_);
        keys_.emplace_back(asked, key);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<HandedKey, std::string>> keys_;
};

HandedKeys& handedKeys() {
    static HandedKeys keys;
    return keys;
}

Clock::duration toDuration(double seconds) {
    if (!std::isfinite(seconds)) {
        return seconds > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::hours(24 * 365))
                           : Clock::duration::zero();
    }
    seconds = std::clamp(seconds, 0.0, 365.0 * 86400);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

nlohmann::json KeySource::Request::toJSON() const {
    nlohmann::json json{{"provider", provider}};
    if (baseURL) {
        json["baseURL"] = *baseURL;
    }
    return json;
}

KeySource::Request KeySource::Request::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "at the top level");
    return Request{JSONDecode::string(json, "provider"), JSONDecode::optionalString(json, "baseURL")};
}

nlohmann::json KeySource::Response::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    if (key) {
        json["key"] = *key;
    }
    if (error) {
        json["error"] = *error;
    }
    if (baseURL) {
        json["baseURL"] = *baseURL;
    }
    return json;
}

KeySource::Response KeySource::Response::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "at the top level");
    return Response{JSONDecode::optionalString(json, "key"), JSONDecode::optionalString(json, "error"),
                    JSONDecode::optionalString(json, "baseURL")};
}

fs::path KeySource::socketURL(const Environment& environment) {
    if (auto path = nonEmptyValue(environment, "KORVANTA_KEY_SOCKET")) {
        return UserFolders::expandingTilde(*path);
    }
    if (auto runtime = UserFolders::runtimeFolder(environment)) {
        return *runtime / "korvanta" / "keys.sock";
    }
    return UserFolders::supportFolder(environment) / "keys.sock";
}

bool KeySource::asksToSeal(std::string_view line) {
    try {
        const nlohmann::json json = StateCoding::parse(line);
        return json.is_object() && json.size() == 1 && json.contains("seal") && json["seal"] == true;
    } catch (const std::exception&) {
        return false;
    }
}

void KeySource::sealThisProcess() {
    // Never undone: the key stays in memory until the process ends. Should the call fail, the
    // application sees the process still readable and sends no key.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

KeySource::Exchange KeySource::exchange(const fs::path& path, const std::string& line, double patience,
                                        double slowAfter, const std::function<void()>& onWait,
                                        const Follow& follow) {
    const Exchange unreachable{Exchange::Kind::unreachable, {}};
    // One deadline for the whole exchange: a peer that trickles bytes cannot stretch it.
    const auto start = Clock::now();
    const auto deadline = start + toDuration(patience);
    const auto slowAt = start + toDuration(std::min(patience, slowAfter));
    Socket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return unreachable;
    }
    timeval step = receiveStep(patience, slowAfter);
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);

    const std::string& text = path.native();
    sockaddr_un address{};
    if (text.size() > maxPathBytes || text.size() >= sizeof address.sun_path) {
        return unreachable;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.data(), text.size());
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return unreachable;
    }
    // Only a socket served by this user's own processes hears the question: one planted by
    // another account in a shared folder is not asked.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::geteuid()) {
        return unreachable;
    }
    // No SIGPIPE when the application has already closed its end.
    ssize_t sent = ::send(socket.fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) {
        // The application took the connection and hung up before the question was out: the same
        // as closing after it, with no answer.
        return Exchange{Exchange::Kind::noReply, {}};
    }
    if (sent < 0 || static_cast<std::size_t>(sent) != line.size()) {
        return unreachable;
    }

    // A reply is over when its peer closes, or falls quiet for one receive step after sending.
    const auto quietStep = std::max<Clock::duration>(toDuration(std::min(patience, slowAfter)), std::chrono::milliseconds(1));
    std::string reply;
    bool waited = false;
    char buffer[4096];
    while (reply.size() < replyCap) {
        auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        auto until = deadline;
        if (!reply.empty()) {
            until = std::min(deadline, now + quietStep);
        } else if (!waited) {
            until = std::min(deadline, std::max(slowAt, now));
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd readable{socket.fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, static_cast<int>(std::clamp<long long>(wait, 1, 1000 * 60 * 60)));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            if (!reply.empty()) {
                break;
            }
            if (!waited && Clock::now() >= slowAt) {
                waited = true;
                if (onWait) {
                    onWait();
                }
            }
            continue;
        }
        ssize_t count = ::recv(socket.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            reply.append(buffer, static_cast<std::size_t>(count));
            if (!follow) {
                continue;
            }
            // Each whole line is followed up or ends the reply.
            bool over = false;
            std::size_t end;
            while ((end = reply.find('\n')) != std::string::npos) {
                auto next = follow(std::string_view(reply).substr(0, end));
                if (!next) {
                    over = true;
                    break;
                }
                reply.erase(0, end + 1);
                sent = ::send(socket.fd, next->data(), next->size(), MSG_NOSIGNAL);
                if (sent < 0 || static_cast<std::size_t>(sent) != next->size()) {
                    return Exchange{Exchange::Kind::noReply, {}};
                }
            }
            if (over) {
                break;
            }
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        break;
    }
    if (reply.empty()) {
        return Exchange{Exchange::Kind::noReply, {}};
    }
    return Exchange{Exchange::Kind::reply, std::move(reply)};
}

std::optional<KeySource::AppAnswer> KeySource::askApp(ImageProvider provider, const Environment& environment,
                                                       double patience, double slowAfter,
                                                       const std::function<void()>& onWait,
                                                       const std::optional<std::string>& baseURL) {
    fs::path path = socketURL(environment);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    Request request{rawValue(provider), std::nullopt};
    if (provider == ImageProvider::custom) {
        request.baseURL = baseURL;
    }
    const HandedKey asked{path, request};
    if (auto kept = handedKeys().find(asked)) {
        return AppAnswer::keyAnswer(*kept);
    }
    std::string line = JSONWriter::compact(request.toJSON()) + "\n";
    // Once the application would hand the key over, the process makes itself unreadable first.
    bool sealed = false;
    const Follow follow = [&sealed](std::string_view reply) -> std::optional<std::string> {
        if (!asksToSeal(reply)) {
            return std::nullopt;
        }
        sealThisProcess();
        sealed = true;
        return std::string(sealedLine) + "\n";
    };
    Exchange outcome = exchange(path, line, patience, slowAfter, onWait, follow);
    if (outcome.kind == Exchange::Kind::unreachable) {
        return std::nullopt;
    }
    if (outcome.kind == Exchange::Kind::noReply) {
        return AppAnswer::noAnswer();
    }
    Response response;
    try {
        response = Response::fromJSON(StateCoding::parse(outcome.bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (response.key && !response.key->empty()) {
        // The custom provider's key goes nowhere but where the application keeps it for.
        if (provider == ImageProvider::custom && (!baseURL || response.baseURL != baseURL)) {
            return AppAnswer::refused("Korvanta keeps the " + displayName(provider) + " key for another baseURL");
        }
        if (sealed) {
            handedKeys().keep(asked, *response.key);
        }
        return AppAnswer::keyAnswer(*response.key);
    }
    if (response.error) {
        return AppAnswer::refused(*response.error);
    }
    return AppAnswer::refused("the app has no key for " + displayName(provider));
}

KeySource::Lookup KeySource::lookup(ImageProvider provider, const Environment& environment, double patience,
                                    double slowAfter, const std::function<void()>& onWait,
                                    const std::optional<std::string>& baseURL) {
    auto answer = askApp(provider, environment, patience, slowAfter, onWait, baseURL);
    if (answer && answer->kind == AppAnswer::Kind::key) {
        return Found{answer->text, Origin::app};
    }
    auto variable = keyVariable(provider);
    if (variable) {
        if (auto value = nonEmptyValue(environment, *variable)) {
            std::string trimmed = TextRules::trimmed(*value);
            if (!trimmed.empty()) {
                return Found{trimmed, Origin::environment};
            }
        }
    }
    std::string hint = variable ? ", or set " + *variable + " in a terminal" : "";
    std::string name = displayName(provider);
    if (provider == ImageProvider::custom) {
        // Korvanta's settings have no row for the custom endpoint: say what does work.
        // Only a settings file that is there is named as where the endpoint is set.
        const std::filesystem::path settings = ImageSettings::url(environment);
        std::error_code missing;
        const std::string endpoint = std::filesystem::exists(settings, missing)
                                         ? " The endpoint is set in " + settings.string() + "."
                                         : std::string();
        if (!answer) {
            return Missing{"No " + name + " key reaches korvanta: " + CustomEndpointText::keyFix() + "." + endpoint};
        }
        if (answer->kind == AppAnswer::Kind::refused) {
            return Missing{answer->text + "; or set " + variable.value_or("its variable") + " in a terminal." + endpoint};
        }
    }
    if (!answer) {
        return Missing{"No " + name + " key reaches korvanta. Add one in Korvanta's settings, with the app open" + hint +
                       "."};
    }
    if (answer->kind == AppAnswer::Kind::noAnswer) {
        return Missing{"Korvanta didn't hand over the " + name + " key within " + patienceText(patience) +
                       ". If it shows a dialog, answer it, then try again" + hint + "."};
    }
    return Missing{answer->text + ". Add one in Korvanta's settings" + hint + "."};
}

std::string KeySource::patienceText(double patience) {
    const double seconds = std::isfinite(patience) && patience > 0 ? std::min(patience, 1e15) : 0;
    const auto counted = [](long long count, const char* unit) {
        return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
    };
    if (seconds < 60) {
        return counted(static_cast<long long>(std::ceil(seconds)), "second");
    }
    return counted(static_cast<long long>(seconds / 60), "minute");
}

std::optional<std::pair<std::string, KeySource::Origin>> KeySource::key(ImageProvider provider,
                                                                       const Environment& environment) {
    auto result = lookup(provider, environment, 180, 5);
    if (const auto* found = std::get_if<Found>(&result)) {
        return std::make_pair(found->key, found->origin);
    }
    return std::nullopt;
}

} // namespace korvanta
