#include "agent/Keys/KeyBroker.hpp"

#include <algorithm>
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
namespace {

using Clock = KeyBroker::Clock;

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
    if (options_.connections == 0) {
        options_.connections = 1;
    }
    room_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
    if (room_ >= 0) {
        ::close(room_);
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

bool KeyBroker::gather(std::string& request, std::string_view bytes) {
    request.append(bytes);
    return bytes.find('\n') != std::string_view::npos || request.size() >= requestCap;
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
    // Whoever owns the folder can put a socket of their own in place of ours.
    struct stat folder {};
    if (::lstat(socket.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::geteuid()) {
        log(Level::error, "the key socket's folder is not this account's own");
        return Outcome::folderNotOurs;
    }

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
    if (listener < 0 || room_ < 0) {
        if (listener >= 0) {
            ::close(listener);
        }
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

    {
        std::lock_guard guard(mutex_);
        shippedHash_.reset();
    }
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
    acceptor_ = std::thread([this] { loop(); });
    return Outcome::listening;
}

void KeyBroker::stop() {
    if (listener_ < 0) {
        return;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(stopper_, &one, sizeof one);
    acceptor_.join();
    // Requests still coming are not answered.
    for (auto& connection : reading_) {
        ::close(connection.fd);
    }
    reading_.clear();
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

std::size_t KeyBroker::answering() const {
    std::lock_guard guard(mutex_);
    return handed_;
}

void KeyBroker::loop() {
    // The shipped tool is hashed once, here rather than on the caller's thread; connections wait
    // in the backlog meanwhile.
    auto shipped = hashOf(options_.shippedTool);
    {
        std::lock_guard guard(mutex_);
        shippedHash_ = std::move(shipped);
    }
    std::vector<pollfd> watched;
    while (true) {
        std::size_t open;
        {
            std::lock_guard guard(mutex_);
            open = reading_.size() + handed_;
        }
        // With every place taken by whole requests, new connections wait in the backlog until a
        // worker is done; otherwise a newcomer may push out the longest silent one.
        const bool accepting = open < options_.connections || !reading_.empty();
        watched.clear();
        watched.push_back({stopper_, POLLIN, 0});
        watched.push_back({room_, POLLIN, 0});
        watched.push_back({accepting ? listener_ : -1, POLLIN, 0});
        int timeout = -1;
        for (const auto& connection : reading_) {
            watched.push_back({connection.fd, POLLIN, 0});
            int left = millisecondsLeft(connection.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[0].revents != 0) {
            return;
        }
        if (watched[1].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t drained = ::read(room_, &count, sizeof count);
        }

        // Requests that are whole, or whose time is up, go to the workers.
        const auto now = Clock::now();
        std::deque<Connection> still;
        for (std::size_t i = 0; i < reading_.size(); ++i) {
            Connection& connection = reading_[i];
            bool done = watched[3 + i].revents != 0 && read(connection);
            if (done || now >= connection.deadline) {
                hand(std::move(connection));
            } else {
                still.push_back(std::move(connection));
            }
        }
        reading_ = std::move(still);

        if (accepting && (watched[2].revents & POLLIN)) {
            while (true) {
                int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    break;
                }
                admit(client);
            }
        }
    }
}

void KeyBroker::admit(int fd) {
    std::size_t open;
    {
        std::lock_guard guard(mutex_);
        open = reading_.size() + handed_;
    }
    if (open >= options_.connections) {
        if (reading_.empty()) {
            ::close(fd);
            return;
        }
        ::close(reading_.front().fd);
        reading_.pop_front();
    }
    Connection connection;
    connection.fd = fd;
    // Who connected is looked at now, before it can exec another program or pass the socket on.
    connection.sighting = KeyPeerProbe::sight(fd);
    connection.deadline = deadlineIn(options_.deadline);
    reading_.push_back(std::move(connection));
}

bool KeyBroker::read(Connection& connection) {
    char buffer[readSize];
    while (true) {
        ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            return gather(connection.request, std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Nothing more for now, or the client has closed its end or failed: then it is answered.
        return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

void KeyBroker::hand(Connection connection) {
    {
        std::lock_guard guard(mutex_);
        queue_.push_back(std::move(connection));
        ++handed_;
    }
    wake_.notify_one();
}

void KeyBroker::work() {
    while (true) {
        Connection connection;
        {
            std::unique_lock guard(mutex_);
            wake_.wait(guard, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            connection = std::move(queue_.front());
            queue_.pop_front();
        }
        serve(connection);
        ::close(connection.fd);
        {
            std::lock_guard guard(mutex_);
            --handed_;
        }
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(room_, &one, sizeof one);
    }
}

std::optional<KeyPeer::Installed> KeyBroker::installed() const {
    std::optional<std::string> shipped;
    {
        std::lock_guard guard(mutex_);
        shipped = shippedHash_;
    }
    if (!shipped) {
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (!::realpath(options_.installedCommand.c_str(), resolved)) {
        return std::nullopt;
    }
    return KeyPeer::Installed{resolved, *shipped};
}

namespace {

// Sends a whole line within the deadline; false when the client does not take it.
bool sendLine(int fd, const std::string& line, Clock::time_point deadline) {
    pollfd writable{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&writable, 1, millisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(writable.revents & POLLOUT)) {
        return false;
    }
    // One write, not retried; no SIGPIPE when the client is gone.
    return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(line.size());
}

// Reads until a line feed comes within the deadline; false when none does.
bool awaitLine(int fd, Clock::time_point deadline) {
    std::string line;
    char buffer[KeyBroker::readSize];
    while (line.size() < KeyBroker::requestCap) {
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (KeyBroker::gather(line, std::string_view(buffer, static_cast<std::size_t>(got)))) {
            return line.find('\n') != std::string::npos;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> KeyBroker::seal(Connection& connection) const {
    // The tool is asked to make itself unreadable, and then looked at once more: what it says is
    // only when to look.
    const auto deadline = deadlineIn(options_.deadline);
    const bool answered = sendLine(connection.fd, std::string(KeySource::sealLine) + "\n", deadline) &&
                          awaitLine(connection.fd, deadline);
    KeyPeer::Sealing sealing = answered ? KeyPeerProbe::sealing(connection.sighting) : KeyPeer::Sealing{};
    sealing.answered = answered;
    return KeyPeer::unsealed(sealing);
}

void KeyBroker::serve(Connection& connection) {
    auto tool = installed();
    bool trusted = false;
    KeyPeer::Facts facts;
    if (tool) {
        facts = KeyPeerProbe::facts(connection.fd, connection.sighting, tool->path, &hashes_);
        trusted = KeyPeer::trusts(facts, tool);
    }
    // A peer told why it gets nothing can put it right (a stand-in library on its LD_LIBRARY_PATH).
    std::optional<std::string> reason = trusted ? std::nullopt : KeyPeer::reasonFor(facts);
    auto keys = options_.keys;
    KeySource::Response response = KeyPeer::answer(
        connection.request, trusted, [&keys](ImageProvider provider) { return keys ? keys->key(provider) : std::nullopt; },
        options_.customBaseURL, options_.customKeyPlace, KeyPeer::refusalFor(reason));
    // A key goes only to a tool that no other program of this account can read.
    if (response.key) {
        if (auto unsealed = seal(connection)) {
            reason = unsealed;
            response = KeySource::Response{std::nullopt, KeyPeer::refusalFor(reason), std::nullopt};
            trusted = false;
        }
    }
    if (!trusted) {
        log(Level::notice, reason ? "refused a key request: " + *reason
                                  : std::string("refused a key request from an unknown program"));
    }
    std::string reply = JSONWriter::compact(response.toJSON()) + "\n";
    // The key lookup may have waited for the keyring: the reply has its own time to be taken.
    sendLine(connection.fd, reply, deadlineIn(options_.deadline));
}

} // namespace korvanta::agent
