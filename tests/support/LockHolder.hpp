#pragma once

#include <filesystem>

#include "core/Process/SpawnedProcess.hpp"

namespace korvanta::test {

// A real second process (tests/helpers/lock_holder) holding LOCK_EX on a file until end() or
// until the object goes. The constructor returns once the lock is held, and throws when the
// helper did not take it.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file);
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Kills the holder and waits for it: the lock is free afterwards.
    void end();

private:
    SpawnedProcess process_;
};

} // namespace korvanta::test
