#include "app/App/SingleInstance.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <QLocalServer>
#include <QLocalSocket>

#include "core/Base/UserFolders.hpp"

namespace korvanta::app {

namespace {

constexpr qint64 longestLine = 64 * 1024;

bool peerIsUs(QLocalSocket* peer) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    const auto descriptor = static_cast<int>(peer->socketDescriptor());
    return descriptor >= 0 && ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

} // namespace

std::filesystem::path SingleInstance::socketPath(const Environment& environment) {
    if (const auto runtime = UserFolders::runtimeFolder(environment)) {
        return *runtime / "korvanta" / "instance.sock";
    }
    return UserFolders::supportFolder(environment) / "instance.sock";
}

SingleInstance::SingleInstance(std::filesystem::path socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr && server_->isListening()) {
        server_->close();  // removes the socket file
    }
}

bool SingleInstance::serving() const { return server_ != nullptr && server_->isListening(); }

bool SingleInstance::forward(const std::optional<std::string>& project, int milliseconds) {
    // Plain socket calls: a second launch forwards before any application object exists.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    if (path.size() >= sizeof address.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // Percent-encoded: a path may hold a line break or end in a space.
    const QByteArray line =
        project ? "open " + QByteArray::fromStdString(*project).toPercentEncoding("/") + '\n' : QByteArray("show\n");
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.constData() + sent, static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        sent += n;
    }
    std::string answer;
    char buffer[64];
    while (answer.find('\n') == std::string::npos && answer.size() < 256) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer.rfind("ok\n", 0) == 0;
}

bool SingleInstance::serve() {
    if (serving()) {
        return true;
    }
    try {
        UserFolders::ensurePrivateFolder(socket_.parent_path());
    } catch (...) {
        return false;
    }
    struct stat status {};
    if (::lstat(socket_.c_str(), &status) == 0) {
        // Only our own dead socket is cleared; anything else in the way stays and we do not serve.
        if (!S_ISSOCK(status.st_mode) || status.st_uid != ::getuid()) {
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(socket_.string()));
        if (probe.waitForConnected(500)) {
            return false;  // someone serves it
        }
        ::unlink(socket_.c_str());
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return server_->listen(QString::fromStdString(socket_.string()));
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        if (!peerIsUs(peer)) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (peer->bytesAvailable() > 0) {
            read(peer);
        }
    }
}

void SingleInstance::read(QLocalSocket* peer) {
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > longestLine) {
            peer->abort();
        }
        return;
    }
    const QByteArray line = peer->readLine(longestLine).trimmed();
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    const bool show = line == "show";
    const bool open = line.startsWith("open /");
    // The answer leaves before the request is carried out: opening a project may take longer than
    // the launch that asked waits.
    peer->write(show || open ? "ok\n" : "refused\n");
    peer->flush();
    peer->disconnectFromServer();
    if (show) {
        emit showRequested();
    } else if (open) {
        emit openRequested(QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5))));
    }
}

} // namespace korvanta::app
