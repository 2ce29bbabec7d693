#include "OtherAccount.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <pwd.h>
#include <unistd.h>

#include "core/Base/Environment.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta::test {

namespace {

const std::filesystem::path useradd = "/usr/sbin/useradd";
const std::filesystem::path userdel = "/usr/sbin/userdel";

// The account tools take a lock on the account files: tests running side by side wait for it.
Subprocess::Output runLocked(const std::filesystem::path& tool, const std::vector<std::string>& arguments) {
    const Environment environment{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"LC_ALL", "C"}};
    Subprocess::Output output;
    for (int attempt = 0; attempt < 50; ++attempt) {
        output = Subprocess::run(tool, arguments, environment, 30);
        const bool busy = output.stderr_.find("lock") != std::string::npos ||
                          output.stderr_.find("try again") != std::string::npos;
        if (output.status == 0 || !busy) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return output;
}

} // namespace

OtherAccount::OtherAccount() {
    if (::geteuid() != 0) {
        why_ = "making a second account needs the superuser, and this test runs as user id " + std::to_string(::geteuid());
        return;
    }
    if (!std::filesystem::exists(useradd)) {
        why_ = useradd.string() + " is not installed";
        return;
    }
    static std::atomic<int> counter{0};
    name_ = "kvtest" + std::to_string(::getpid()) + "n" + std::to_string(counter++);
    const Subprocess::Output added = runLocked(
        useradd, {"--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", name_});
    if (added.status != 0) {
        why_ = "useradd " + name_ + " failed: " + added.stderr_;
        return;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(name_.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        why_ = "the account " + name_ + " was made but cannot be looked up";
        runLocked(userdel, {name_});
        return;
    }
    uid_ = found->pw_uid;
    gid_ = found->pw_gid;
    made_ = true;
}

OtherAccount::~OtherAccount() {
    if (made_) {
        runLocked(userdel, {name_});
    }
}

} // namespace korvanta::test
