#include "app/App/SingleInstance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <QByteArray>

#include "app/Hosts/AgentIO.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta::app {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t longestLine = 64 * 1024;
// How long one peer may take to send its line; the next one waits meanwhile.
constexpr auto peerPatience = std::chrono::seconds(2);
// The longest answer a launch reads.
constexpr std::size_t longestAnswer = 256;

// The user at the other end of a connected socket (for a connection made here, the account that
// listens); none when the system does not tell.
std::optional<uid_t> peerUser(int peer) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool peerIsUs(int peer) { return peerUser(peer) == ::getuid(); }

// False when the path does not fit a socket address.
bool addressOf(const std::filesystem::path& socket, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
}

// Waits until `fd` is ready for `events`; false when the deadline passed first or polling failed.
bool readyBy(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, millisecondsUntil(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

enum class Reach {
    connected,
    nobody, // nothing listens (no socket, or a socket nobody listens on)
    busy,   // something listens but its queue stayed full until the deadline
};

// Connects a non-blocking socket by the deadline. A listener whose queue is full turns a
// connection away at once: it is asked again, now and then, until the deadline.
Reach connectBy(int fd, const sockaddr_un& address, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return Reach::connected;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EINPROGRESS) {
            if (!readyBy(fd, POLLOUT, deadline)) {
                return Reach::busy;
            }
            int failure = 0;
            socklen_t size = sizeof failure;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size);
            return failure == 0 ? Reach::connected : Reach::nobody;
        }
        if (error != EAGAIN) {
            return Reach::nobody;
        }
        const int left = millisecondsUntil(deadline);
        if (left == 0) {
            return Reach::busy;
        }
        ::poll(nullptr, 0, std::min(left, 50));
    }
}

std::string seconds(std::chrono::milliseconds wait) {
    const auto whole = std::max<long long>(1, (wait.count() + 500) / 1000);
    return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
}

} // namespace

std::filesystem::path SingleInstance::socketPath(const Environment& environment) {
    if (const auto runtime = UserFolders::runtimeFolder(environment)) {
        return *runtime / "korvanta" / "instance.sock";
    }
    return UserFolders::supportFolder(environment) / "instance.sock";
}

std::string SingleInstance::Apart::text() const {
    const std::string until = " Folders opened from the desktop or a terminal open new windows until ";
    switch (reason) {
    case Reason::unsafeFolder:
        return "This window runs on its own: Korvanta did not look for another Korvanta window, because " + phrase +
               "." + until + "that is put right.";
    case Reason::otherAccount:
        return "This window runs on its own: Korvanta looked for another Korvanta window and found that " + phrase +
               "; it told that account nothing." + until + "that is put right.";
    case Reason::unanswered:
        return "This window runs on its own: Korvanta looked for another Korvanta window, but " + phrase + "." +
               until + "it answers or ends.";
    }
    return phrase;
}

SingleInstance::SingleInstance(std::filesystem::path socket, std::chrono::milliseconds wait, QObject* parent)
    : QObject(parent), socket_(std::move(socket)), deadline_(Clock::now() + wait), wait_(wait), self_(this) {}

SingleInstance::~SingleInstance() { stop(); }

bool SingleInstance::serving() const { return thread_.joinable(); }

SingleInstance::Apart SingleInstance::unanswered(const std::string& how) const {
    return Apart{Apart::Reason::unanswered, "what listens at " + socket_.string() + " " + how, socket_};
}

SingleInstance::Apart SingleInstance::answeredBy(std::optional<uid_t> listener) const {
    return Apart{Apart::Reason::otherAccount,
                 listener ? "another account (user id " + std::to_string(*listener) + ") answers at " + socket_.string()
                          : "an account the system does not name answers at " + socket_.string(),
                 socket_};
}

SingleInstance::Handover SingleInstance::forward(const std::optional<std::string>& project) {
    // Plain socket calls: a second launch forwards before any application object exists.
    apart_.reset();
    sockaddr_un address{};
    if (!addressOf(socket_, address)) {
        return Handover::nobody;
    }
    // Nothing to find yet: the first launch makes the folder.
    struct stat folder {};
    if (::lstat(socket_.parent_path().c_str(), &folder) != 0 && errno == ENOENT) {
        return Handover::nobody;
    }
    // A socket in a folder another account can change may be that account's.
    if (auto exposed = SocketFolder::exposure(socket_.parent_path())) {
        apart_ = Apart{Apart::Reason::unsafeFolder, std::move(exposed->phrase), std::move(exposed->where)};
        return Handover::refused;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Handover::nobody;
    }
    const std::string late = "did not answer within " + seconds(wait_);
    const std::string refused = "did not take this launch's request";
    // Whatever listens, it does not take the request: the launch goes its own way.
    auto notTaken = [this, fd](const std::string& how) {
        ::close(fd);
        apart_ = unanswered(how);
        return Handover::unanswered;
    };
    switch (connectBy(fd, address, deadline_)) {
    case Reach::connected:
        break;
    case Reach::nobody:
        ::close(fd);
        return Handover::nobody;
    case Reach::busy:
        return notTaken(late);
    }
    // The folder path is not told to whoever listens under another account.
    if (const auto listener = peerUser(fd); listener != ::getuid()) {
        ::close(fd);
        apart_ = answeredBy(listener);
        return Handover::refused;
    }
    // Percent-encoded: a path may hold a line break or end in a space.
    const QByteArray line =
        project ? "open " + QByteArray::fromStdString(*project).toPercentEncoding("/") + '\n' : QByteArray("show\n");
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.constData() + sent, static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return notTaken(refused);
        } else if (!readyBy(fd, POLLOUT, deadline_)) {
            return notTaken(late);
        }
    }
    // One line by the deadline, however it trickles in.
    std::string answer;
    char buffer[64];
    while (answer.find('\n') == std::string::npos && answer.size() < longestAnswer) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        } else if (!readyBy(fd, POLLIN, deadline_)) {
            return notTaken(late);
        }
    }
    if (answer.rfind("ok\n", 0) != 0) {
        return notTaken(refused);
    }
    ::close(fd);
    return Handover::taken;
}

bool SingleInstance::serve() {
    if (serving()) {
        return true;
    }
    apart_.reset();
    sockaddr_un address{};
    if (!addressOf(socket_, address)) {
        return false;
    }
    auto refuse = [this](std::optional<SocketFolder::Exposure> exposed) {
        if (exposed) {
            apart_ = Apart{Apart::Reason::unsafeFolder, std::move(exposed->phrase), std::move(exposed->where)};
        }
        return false;
    };
    try {
        UserFolders::ensurePrivateFolder(socket_.parent_path());
    } catch (...) {
        return refuse(SocketFolder::exposure(socket_.parent_path()));
    }
    // Later launches would not trust a socket here; nor may another account swap it for its own.
    if (auto exposed = SocketFolder::exposure(socket_.parent_path())) {
        return refuse(std::move(exposed));
    }
    struct stat status {};
    if (::lstat(socket_.c_str(), &status) == 0) {
        // Only our own dead socket is cleared; anything else in the way stays and we do not serve.
        if (!S_ISSOCK(status.st_mode) || status.st_uid != ::getuid()) {
            if (status.st_uid != ::getuid()) {
                apart_ = Apart{Apart::Reason::otherAccount,
                               socket_.string() + " belongs to another account (user id " +
                                   std::to_string(status.st_uid) + ")",
                               socket_};
            }
            return false;
        }
        // Within what is left of the launch's patience: a listener that never takes a connection
        // must not keep the window from running.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            return false;
        }
        const Reach reach = connectBy(probe, address, deadline_);
        const std::optional<uid_t> listener = reach == Reach::connected ? peerUser(probe) : std::nullopt;
        ::close(probe);
        if (reach == Reach::busy) {
            apart_ = unanswered("did not answer within " + seconds(wait_));
            return false;
        }
        if (reach == Reach::connected) {
            // Someone serves it: another instance of ours, or another account's program.
            if (listener != ::getuid()) {
                apart_ = answeredBy(listener);
            }
            return false;
        }
        ::unlink(socket_.c_str());
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return false;
    }
    // The folder is the user's alone; the socket is made so as well before anyone may connect.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_.c_str(), 0600) != 0 || ::listen(listener, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener);
        ::unlink(socket_.c_str());
        wake_[0] = wake_[1] = -1;
        return false;
    }
    listener_ = listener;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void SingleInstance::stop() {
    if (!thread_.joinable()) {
        return;
    }
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listener_ = wake_[0] = wake_[1] = -1;
    ::unlink(socket_.c_str());
}

void SingleInstance::loop() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (waits[1].revents != 0) {
            return;
        }
        if ((waits[0].revents & POLLIN) == 0) {
            continue;
        }
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            continue;
        }
        if (peerIsUs(peer)) {
            answer(peer);
        }
        ::close(peer);
    }
}

void SingleInstance::answer(int peer) {
    // One line within the peer's time, read as it trickles in; stopping cuts the wait short.
    const auto deadline = std::chrono::steady_clock::now() + peerPatience;
    std::string received;
    char buffer[4096];
    while (received.find('\n') == std::string::npos) {
        if (received.size() > longestLine) {
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd waits[2] = {{peer, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || waits[1].revents != 0) {
            return;
        }
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    const QByteArray line = QByteArray::fromStdString(received.substr(0, received.find('\n'))).trimmed();
    const bool show = line == "show";
    const bool open = line.startsWith("open /");
    // The answer leaves before the request is carried out: opening a project may take longer than
    // the launch that asked waits.
    const std::string reply = show || open ? "ok\n" : "refused\n";
    [[maybe_unused]] const auto sent = ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (show) {
        AgentIO::deliver(self_, [this] { emit showRequested(); });
    } else if (open) {
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(5));
        AgentIO::deliver(self_, [this, path] { emit openRequested(path); });
    }
}

} // namespace korvanta::app
