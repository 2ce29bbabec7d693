#pragma once

#include <stdexcept>
#include <string>

namespace korvanta::agent {

// A key store operation that failed; what() is a finished message that never holds a key.
class KeyStoreError : public std::runtime_error {
public:
    explicit KeyStoreError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace korvanta::agent
