#pragma once

#include <filesystem>
#include <string>

namespace korvanta::test {

// A search path on which one program is not found, whatever this machine has installed: each
// folder of the path that holds the program stands replaced by a folder of links to everything
// else it holds (made under `folder`, one numbered folder for each); the other folders, and their
// order, stay. A program started on it finds every other program where it found it before, by a
// link to the same file.
class HiddenProgram {
public:
    HiddenProgram() = delete;

    static std::string searchPath(const std::string& program, const std::string& path,
                                  const std::filesystem::path& folder);
};

} // namespace korvanta::test
