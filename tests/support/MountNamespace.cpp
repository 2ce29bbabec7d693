#include "MountNamespace.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvanta::test {

namespace {

bool writeText(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

} // namespace

Isolated Isolated::inMountNamespace(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return {false, "no pipe", {}};
    }
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {false, "no fork", {}};
    }
    if (pid == 0) {
        ::close(channel[0]);
        auto report = [&](const std::string& text) {
            (void)::write(channel[1], text.data(), text.size());
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                report(std::string("!no mount namespace: ") + std::strerror(errno));
            }
            if (!writeText("/proc/self/setgroups", "deny") ||
                !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
                report("!no user namespace mapping");
            }
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report(std::string("!mounts cannot be made private: ") + std::strerror(errno));
        }
        report(body());
    }
    ::close(channel[1]);
    std::string output;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {false, "the child failed", output};
    }
    if (output.starts_with("!")) {
        return {false, output.substr(1), {}};
    }
    return {true, {}, output};
}

std::string privateMountsForThisThread() {
    if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("no mount namespace: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    }
    return {};
}

bool bindMount(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool overlayMount(const std::vector<std::filesystem::path>& lowers, const std::filesystem::path& upper,
                  const std::filesystem::path& work, const std::filesystem::path& to) {
    std::string options = "lowerdir=";
    for (std::size_t i = 0; i < lowers.size(); ++i) {
        options += (i == 0 ? "" : ":") + lowers[i].string();
    }
    options += ",upperdir=" + upper.string() + ",workdir=" + work.string();
    return ::mount("overlay", to.c_str(), "overlay", 0, options.c_str()) == 0;
}

} // namespace korvanta::test
