// Listens at a Unix socket as another account, as a neighbour who can write to someone's runtime
// folder would, and keeps what reaches it; or, as this account (its own ids given), as a stuck
// program would. Usage:
//   socket_squatter <uid> <gid> <socket> <record> [bind-first] [full | silent | drip]
// The record file is opened before the account changes. The socket's folder is made (mode 0755)
// when missing; with bind-first the socket is bound before the account changes and listened on
// after, so that the folder may be one the other account cannot write to while the account at
// the other end of every connection is still the other one. Says "listening" on standard output,
// then for each connection appends "connection" and, when a peer sends anything, "received <n>
// bytes: <bytes>" to the record, and answers "ok". The stuck ways never answer:
//   full    never accepts, and its queue is full (connections of its own fill it)
//   silent  never accepts; its queue has room, so a peer connects and waits
//   drip    accepts each peer and sends it "o", one byte every two seconds, never a whole line
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void keep(int record, const std::string& line) {
    [[maybe_unused]] const auto written = ::write(record, line.data(), line.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: socket_squatter <uid> <gid> <socket> <record> [bind-first] [full | silent | drip]\n");
        return 2;
    }
    const uid_t uid = static_cast<uid_t>(std::atol(argv[1]));
    const gid_t gid = static_cast<gid_t>(std::atol(argv[2]));
    const std::string path = argv[3];
    bool bindFirst = false;
    std::string stuck;
    for (int index = 5; index < argc; ++index) {
        if (std::strcmp(argv[index], "bind-first") == 0) {
            bindFirst = true;
        } else {
            stuck = argv[index];
        }
    }
    const int record = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (record < 0) {
        std::perror("open record");
        return 1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "socket path too long\n");
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto bindHere = [&] {
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("bind");
            std::exit(3);
        }
        ::chmod(path.c_str(), 0777);
    };
    if (bindFirst) {
        bindHere();
    }
    const bool same = uid == ::getuid() && gid == ::getgid();
    if (!same && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
        std::perror("become the other account");
        return 4;
    }
    if (!bindFirst) {
        const std::string folder = path.substr(0, path.rfind('/'));
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror("mkdir");
            return 3;
        }
        bindHere();
    }
    if (::listen(listener, stuck == "full" ? 0 : 16) != 0) {
        std::perror("listen");
        return 1;
    }
    if (stuck == "full") {
        // Connections of its own that are never taken, until the next one would wait.
        std::vector<int> waiting;
        for (;;) {
            const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(peer);
                if (errno == EAGAIN) {
                    break;
                }
                std::perror("fill the queue");
                return 1;
            }
            waiting.push_back(peer);
        }
    }
    std::printf("listening\n");
    std::fflush(stdout);
    if (stuck == "full" || stuck == "silent") {
        for (;;) {
            ::pause();
        }
    }
    if (stuck == "drip") {
        for (;;) {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            keep(record, "connection\n");
            std::thread([peer] {
                while (::send(peer, "o", 1, MSG_NOSIGNAL) == 1) {
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                }
                ::close(peer);
            }).detach();
        }
    }
    for (;;) {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            continue;
        }
        keep(record, "connection\n");
        std::string received;
        char buffer[4096];
        for (;;) {
            pollfd wait{peer, POLLIN, 0};
            if (::poll(&wait, 1, 2000) <= 0) {
                break;
            }
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(got));
            if (received.find('\n') != std::string::npos) {
                break;
            }
        }
        if (!received.empty()) {
            keep(record, "received " + std::to_string(received.size()) + " bytes: " + received + "\n");
        }
        const char answer[] = "ok\n";
        [[maybe_unused]] const auto sent = ::send(peer, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::close(peer);
    }
}
