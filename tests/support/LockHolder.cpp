#include "LockHolder.hpp"

#include <csignal>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/Environment.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta::test {

LockHolder::LockHolder(const std::filesystem::path& file) {
    process_ = Subprocess::spawn(helperPath("lock_holder"), {file.string(), "600000"}, currentEnvironment());
    char buffer[16] = {};
    const ssize_t n = ::read(process_.stdoutFD(), buffer, sizeof buffer - 1);
    const std::string said(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (said != "locked\n") {
        throw std::runtime_error("lock_holder did not take the lock on " + file.string() + " (it said \"" + said +
                                 "\")");
    }
}

void LockHolder::end() {
    process_.signalGroup(SIGKILL);
    process_.wait();
}

} // namespace korvanta::test
