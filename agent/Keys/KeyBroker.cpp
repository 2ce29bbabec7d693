#include "agent/Keys/KeyBroker.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "agent/Keys/KeyPeerProbe.hpp"
#include "core/Base/JSONWriter.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Generator/KeySource.hpp"

namespace korvanta::agent {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point deadlineIn(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    seconds = std::min(seconds, 86400.0);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds left until the deadline, rounded up; 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
}

bool fillAddress(const fs::path& path, sockaddr_un& address) {
    const std::string& text = path.native();
    if (text.size() > KeySource::maxPathBytes || text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.data(), text.size());
    return true;
}

// Creates the missing folders down to `folder`, each 0700; failures are left to bind to report.
void createPrivateFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0) {
            break;
        }
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) {
            ::chmod(it->c_str(), 0700);
        }
    }
}

std::optional<std::string> hashOf(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    auto hash = KeyPeerProbe::sha256(fd);
    ::close(fd);
    return hash;
}

} // namespace

KeyBroker::KeyBroker(Options options) : options_(std::move(options)) {
    if (options_.workers == 0) {
        options_.workers = 1;
    }
}

KeyBroker::~KeyBroker() {
    stop();
    {
        std::lock_guard guard(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
        worker.join();
    }
}

fs::path KeyBroker::installedCommand(const Environment& environment) {
    auto home = nonEmptyValue(environment, "HOME");
    fs::path base = home ? fs::path(*home) : UserFolders::accountHome();
    return base / ".local" / "bin" / "korvanta";
}

void KeyBroker::log(Level level, const std::string& line) const {
    if (options_.log) {
        options_.log(level, line);
        return;
    }
    std::cerr << "key-broker: " << line << '\n';
}

KeyBroker::Outcome KeyBroker::start(const fs::path& socket) {
    if (listener_ >= 0) {
        return Outcome::alreadyListening;
    }
    sockaddr_un address{};
    if (!fillAddress(socket, address)) {
        log(Level::error, "socket path too long");
        return Outcome::pathTooLong;
    }
    createPrivateFolders(socket.parent_path());

    struct stat existing {};
    if (::lstat(socket.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::geteuid()) {
            log(Level::notice, "another file is at the key socket path");
            return Outcome::pathTaken;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0) {
            bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (answered) {
                log(Level::notice, "another Korvanta already answers on the key socket");
                return Outcome::anotherAnswers;
            }
        }
        ::unlink(socket.c_str());
    }

    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        return Outcome::failed;
    }
    // The socket file takes the socket's own mode at bind: private from its first instant.
    ::fchmod(listener, 0600);
    bool bound = false;
    auto fail = [&] {
        int error = errno;
        log(Level::error, "key socket failed: " + std::to_string(error));
        ::close(listener);
        if (bound) {
            ::unlink(socket.c_str());
        }
        return Outcome::failed;
    };
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail();
    }
    bound = true;
    if (::chmod(socket.c_str(), 0600) != 0 || ::listen(listener, 8) != 0) {
        return fail();
    }
    struct stat made {};
    if (::lstat(socket.c_str(), &made) != 0) {
        return fail();
    }
    int stopper = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopper < 0) {
        return fail();
    }

    shippedHash_ = hashOf(options_.shippedTool);
    listener_ = listener;
    stopper_ = stopper;
    path_ = socket;
    device_ = made.st_dev;
    inode_ = made.st_ino;
    if (workers_.empty()) {
        for (std::size_t i = 0; i < options_.workers; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
    return Outcome::listening;
}

void KeyBroker::stop() {
    if (listener_ < 0) {
        return;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(stopper_, &one, sizeof one);
    acceptor_.join();
    ::close(listener_);
    ::close(stopper_);
    listener_ = -1;
    stopper_ = -1;
    // Only the socket this broker made: a file put there since is someone else's.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

bool KeyBroker::listening() const { return listener_ >= 0; }

void KeyBroker::acceptLoop() {
    while (true) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {stopper_, POLLIN, 0}};
        int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        while (true) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            std::unique_lock guard(mutex_);
            if (queue_.size() >= options_.waiting) {
                guard.unlock();
                ::close(client);
                continue;
            }
            queue_.push_back(client);
            guard.unlock();
            wake_.notify_one();
        }
    }
}

void KeyBroker::work() {
    while (true) {
        int client = -1;
        {
            std::unique_lock guard(mutex_);
            wake_.wait(guard, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            client = queue_.front();
            queue_.pop_front();
        }
        serve(client);
        ::close(client);
    }
}

std::optional<KeyPeer::Installed> KeyBroker::installed() const {
    if (!shippedHash_) {
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (!::realpath(options_.installedCommand.c_str(), resolved)) {
        return std::nullopt;
    }
    return KeyPeer::Installed{resolved, *shippedHash_};
}

std::string KeyBroker::readLine(int fd, double seconds) {
    auto deadline = deadlineIn(seconds);
    std::string request;
    char buffer[1024];
    while (request.size() < requestCap) {
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
        if (std::memchr(buffer, '\n', static_cast<std::size_t>(got))) {
            break;
        }
    }
    return request;
}

void KeyBroker::serve(int fd) {
    auto deadline = deadlineIn(options_.deadline);
    bool trusted = KeyPeer::trusts(KeyPeerProbe::facts(fd), installed());
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    std::string request = readLine(fd, left);
    auto keys = options_.keys;
    KeySource::Response response = KeyPeer::answer(request, trusted, [&keys](ImageProvider provider) {
        return keys ? keys->key(provider) : std::nullopt;
    });
    if (!trusted) {
        log(Level::notice, "refused a key request from an unknown program");
    }
    std::string reply = JSONWriter::compact(response.toJSON()) + "\n";
    pollfd writable{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&writable, 1, millisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && (writable.revents & POLLOUT)) {
        // One write, not retried; no SIGPIPE when the client is gone.
        [[maybe_unused]] ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

} // namespace korvanta::agent
