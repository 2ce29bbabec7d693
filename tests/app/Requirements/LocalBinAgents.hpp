#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "TestSupport.hpp"

namespace korvanta::test {

// The pinned agents of scripts/setup: $KORVANTA_AGENTS_DIR, else build/agents of the source tree.
inline std::filesystem::path agentsFolder() {
    if (const char* moved = std::getenv("KORVANTA_AGENTS_DIR"); moved != nullptr && *moved != '\0') {
        return moved;
    }
    return std::filesystem::path(KORVANTA_TEST_SOURCE_DIR).parent_path() / "build" / "agents";
}

// A package folder of the agents copied as npm unpacked it: the big files hard-linked where the
// file system lets them be, else copied.
inline void copyPackage(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
    if (error) {
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
    }
}

// The real agents in `home`/.local as a user without either on PATH has them: Codex installed as
// `npm install --prefix ~/.local @openai/codex` lays it out (the packages in
// ~/.local/node_modules, npm's shim ~/.local/node_modules/.bin/codex a relative link to the
// package's bin/codex.js, which runs the platform package's binary through node) with a link to
// that shim in ~/.local/bin, and Claude Code's binary linked in ~/.local/bin.
inline void layOutLocalBinAgents(const std::filesystem::path& agents, const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    const fs::path local = home / ".local";
    const fs::path npmFiles = fixturePath("npm/codex-prefix-install");
    fs::create_directories(local / "node_modules/@openai");
    fs::create_directories(local / "node_modules/.bin");
    fs::copy_file(npmFiles / "package.json", local / "package.json");
    fs::copy_file(npmFiles / "package-lock.json", local / "package-lock.json");
    fs::copy_file(npmFiles / "node_modules/.package-lock.json", local / "node_modules/.package-lock.json");
    copyPackage(agents / "node_modules/@openai/codex", local / "node_modules/@openai/codex");
    copyPackage(agents / "node_modules/@openai/codex-linux-x64", local / "node_modules/@openai/codex-linux-x64");
    fs::create_symlink("../@openai/codex/bin/codex.js", local / "node_modules/.bin/codex");
    fs::create_directories(local / "bin");
    fs::create_symlink("../node_modules/.bin/codex", local / "bin/codex");
    fs::create_symlink(fs::canonical(agents / "node_modules/.bin/claude"), local / "bin/claude");
}

} // namespace korvanta::test
