#pragma once

#include <stdexcept>
#include <string>

namespace korvanta::agent {

// An agent cannot be started as asked; the text is the finished message for the user.
class LaunchError : public std::runtime_error {
public:
    explicit LaunchError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace korvanta::agent
