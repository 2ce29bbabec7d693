#pragma once

#include <stdexcept>
#include <string>

#include "cli/Base/ExitCode.hpp"

namespace korvanta::cli {

// A command's finished failure: the message for the last line of standard error and the exit status.
class CommandFailure : public std::runtime_error {
public:
    CommandFailure(ExitCode exit, const std::string& message) : std::runtime_error(message), exit_(exit) {}

    static CommandFailure usage(const std::string& message) { return {ExitCode::usage, message}; }
    static CommandFailure failed(const std::string& message) { return {ExitCode::failed, message}; }

    ExitCode exit() const { return exit_; }

private:
    ExitCode exit_;
};

} // namespace korvanta::cli
