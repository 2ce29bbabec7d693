#pragma once

#include <string>
#include <system_error>

namespace korvanta {

// A failed system call thrown as a std::system_error whose message is "<what>: <the system's
// words>" in ErrorText's words, so it reads the same whatever locale the application has set.
// Its code() is the plain errno (generic category): callers compare it as usual.
class SystemFailure : public std::system_error {
public:
    SystemFailure(int error, const std::string& what);

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace korvanta
