/*
 * Decides whether to offer an ignore rule for the store folder, and adds that rule on request.
 * shouldAsk looks for a repository at the root or above it and checks the root's own ignore file;
 * add creates that file or appends to it. Both rely on ignoresStore to recognise an existing rule,
 * so a second add changes nothing. Failures in add are thrown with the current errno, while
 * shouldAsk treats an unreadable file as empty.
 */
#include "agent/Git/GitIgnore.hpp"

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include "core/Base/SystemFailure.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Store/ProjectStore.hpp"

namespace fs = std::filesystem;

namespace korvanta::agent {

namespace {

// Takes errno at the moment of the throw, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::string& what) { throw SystemFailure(errno, what); }

// Closes the descriptor on each way out, exceptions included. It must not be copied, or the same
// descriptor would be closed twice.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Reads a regular file that is not a link; empty when there is none.
bool readRegular(const fs::path& path, std::string& out) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the check of the file
    // type then refuses the pipe.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 16 * 1024 * 1024) {
        // A wrong type or a size above 16 MiB is no failed system call, so the reason is put into
        // errno for the caller to report.
        errno = S_ISREG(info.st_mode) ? EFBIG : EINVAL;
        return false;
    }
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// A write may take fewer bytes than asked, so the loop goes on from where the last one stopped.
void writeAll(int fd, const std::string& text, const fs::path& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            fail("Cannot write " + path.string());
        }
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace

const std::string& GitIgnore::entry() {
    static const std::string line = std::string(ProjectStore::folderName) + "/";
    return line;
}

fs::path GitIgnore::file(const fs::path& root) { return root / ".gitignore"; }

// Compares whole lines, trimmed of blanks, with six spellings of the folder name. A broader
// pattern that would also cover the folder does not count.
bool GitIgnore::ignoresStore(std::string_view text) {
    const std::string name = ProjectStore::folderName;
    const std::string accepted[] = {name, name + "/", "/" + name, "/" + name + "/", "**/" + name, "**/" + name + "/"};
    std::u32string line;
    auto matches = [&] {
        std::size_t start = 0;
        std::size_t end = line.size();
        while (start < end && isBlank(line[start])) {
            ++start;
        }
        while (end > start && isBlank(line[end - 1])) {
            --end;
        }
        std::string trimmed = TextRules::utf8(line.substr(start, end - start));
        for (const auto& candidate : accepted) {
            if (trimmed == candidate) {
                return true;
            }
        }
        return false;
    };
    for (char32_t c : TextRules::scalars(text)) {
        if (isLineBreak(c)) {
            // A "\r\n" pair ends a line twice; the second, empty line is skipped.
            if (!line.empty() && matches()) {
                return true;
            }
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // The last line may lack a line break and is checked here.
    return !line.empty() && matches();
}

bool GitIgnore::shouldAsk(const fs::path& root) {
    fs::path folder = ProjectStore::standardized(root);
    std::string ignoreText;
    bool haveText = false;
    while (true) {
        std::error_code error;
        // The link status is enough: a folder, a file or a link named ".git" marks a repository.
        // For root /a/b with /a/.git, the second round finds it.
        if (fs::exists(fs::symlink_status(folder / ".git", error))) {
            if (!haveText) {
                if (!readRegular(file(root), ignoreText)) {
                    // A failed read can leave part of the text behind; clearing it makes the
                    // answer the same as for an empty file.
                    ignoreText.clear();
                }
                haveText = true;
            }
            return !ignoresStore(ignoreText);
        }
        fs::path parent = folder.parent_path();
        // The top folder is its own parent, and a relative path runs out to an empty one; either
        // ends the search with no repository found.
        if (parent.empty() || parent == folder) {
            return false;
        }
        folder = parent;
    }
}

void GitIgnore::add(const fs::path& root) {
    fs::path path = file(root);
    struct stat info {};
    // lstat does not follow a link, so a link is seen as such and refused below.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            fail("Cannot read " + path.string());
        }
        // O_EXCL makes the call fail if something took the name after the check above.
        Descriptor created{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (created.fd < 0) {
            fail("Cannot create " + path.string());
        }
        writeAll(created.fd, entry() + "\n", path);
        return;
    }
    if (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode)) {
        errno = S_ISLNK(info.st_mode) ? ELOOP : EINVAL;
        fail(path.string() + " is not a regular file");
    }
    std::string bytes;
    if (!readRegular(path, bytes)) {
        fail("Cannot read " + path.string());
    }
    if (ignoresStore(bytes)) {
        return;
    }
    // O_APPEND puts the new text at the end of the file and leaves the existing lines as they are.
    Descriptor appended{::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)};
    if (appended.fd < 0) {
        fail("Cannot open " + path.string());
    }
    std::string text;
    // Without this break the rule would join an unfinished last line: after "build" the two would
    // read as one pattern.
    if (!bytes.empty() && bytes.back() != '\n') {
        text += "\n";
    }
    text += entry() + "\n";
    writeAll(appended.fd, text, path);
}

} // namespace korvanta::agent
