/*
 * Gives tests scoped resources and file helpers. The temporary folder, the environment override
 * and the lock held by a child process each acquire in the constructor and undo in the destructor,
 * so a test's scope sets how long they last. Failures to create the folder, take the lock, or read
 * or write a file are thrown as std::runtime_error.
 */
#include "TestSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace korvanta::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "korvanta-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Resolves symlinks in the temporary root, so the stored path compares equal to canonical
    // paths.
    path_ = fs::canonical(buffer.data());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Make everything writable again so a test that removed permissions still cleans up.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows symlinks and could alter a target outside the folder. A
        // directory gets its permissions back before the increment that descends into it.
        if (!it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change below, which may invalidate getenv's pointer. The flag tells a
    // variable set to empty from one that was unset.
    if (const char* old = std::getenv(name)) {
        hadValue_ = true;
        oldValue_ = old;
    }
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_) {
        ::setenv(name_.c_str(), oldValue_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

HeldLock::HeldLock(const fs::path& file, int milliseconds, bool shared) {
    std::string command = "'" + helperPath("lock_holder").string() + "' '" + file.string() + "' " +
                          std::to_string(milliseconds) + (shared ? " shared" : "");
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot start lock_holder");
    }
    pipe_ = pipe;
    char line[64] = {};
    // Blocks until the helper reports the lock; end of output without that line counts as failure.
    if (!std::fgets(line, sizeof line, pipe) || std::string(line) != "locked\n") {
        ::pclose(pipe);
        pipe_ = nullptr;
        throw std::runtime_error("lock_holder did not take the lock");
    }
}

HeldLock::~HeldLock() {
    if (pipe_) {
        ::pclose(static_cast<FILE*>(pipe_));
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream out;
    // An empty file sets the fail state on `out`, but the result is still an empty string.
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, std::string_view data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

fs::path helperPath(std::string_view name) { return fs::path(KORVANTA_TEST_HELPERS_DIR) / name; }

fs::path outputPath(std::string_view folder) {
    fs::path path = fs::path(KORVANTA_TEST_OUTPUT_DIR) / folder;
    fs::create_directories(path);
    return path;
}

fs::path fixturePath(std::string_view relative) { return fs::path(KORVANTA_TEST_SOURCE_DIR) / "fixtures" / relative; }

} // namespace korvanta::test
