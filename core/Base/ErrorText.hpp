#pragma once

#include <string>
#include <system_error>

namespace korvanta {

// The words for a failed system call, the same in every message a user sees: the C library's
// English description ("Read-only file system"), never translated by the user's locale and
// never a bare number.
class ErrorText {
public:
    ErrorText() = delete;

    // "Read-only file system"; "Unknown error 4242" for a number the system has no words for.
    static std::string of(int error);
    // An error code: the system's words when it carries an errno, else its category's message.
    static std::string of(const std::error_code& error);
    // " (Read-only file system, errno 30)": how "Cannot <verb> <path>" messages end, naming the
    // failure in words and by its number.
    static std::string suffix(int error);
};

} // namespace korvanta
