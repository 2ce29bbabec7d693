#include "app/Drive/ShotFolder.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/OpenFolder.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// Why an opened folder may not take shots; nothing when it is this user's own (and, when
// `private`, closed to other accounts).
std::optional<std::string> foreign(const OpenFolder& folder, const fs::path& shown, bool privateOnly) {
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0) {
        return "cannot read " + shown.string() + ": " + ErrorText::of(errno);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return shown.string() + " is not a folder of this user's own";
    }
    if (privateOnly && (info.st_mode & 077) != 0) {
        return shown.string() + " is open to other accounts";
    }
    return std::nullopt;
}

} // namespace

ShotFolder::ShotFolder(const Environment& environment) : environment_(environment) {
    if (auto folder = nonEmptyValue(environment, "KORVANTA_CHAT_DRIVE_SHOTS")) {
        named_ = fs::path(*folder);
    }
}

ShotFolder::Written ShotFolder::write(std::string_view png, const std::string& name) const {
    Written written;
    fs::path folder;
    OpenFolder opened;
    int error = 0;
    try {
        if (named_) {
            folder = *named_;
            written.file = folder / name;
            // Where the user put it, through links too; made when missing.
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            opened = OpenFolder::open(folder, {}, &error);
        } else {
            const fs::path scratch = UserFolders::scratchFolder(environment_);
            // The screenshots are looked at after the run.
            UserFolders::keepOwnScratch(scratch);
            folder = scratch / scratchName;
            written.file = folder / name;
            UserFolders::ensurePrivateFolder(folder);
            opened = OpenFolder::open(scratch, scratchName, &error);
        }
    } catch (const StoreError& refused) {
        if (written.file.empty()) {
            written.file = name;
        }
        written.failure = refused.what();
        return written;
    }
    if (!opened) {
        written.failure = "cannot open " + folder.string() + ": " + ErrorText::of(error);
        return written;
    }
    // What was opened, not what was looked at: the name may have been swapped in between.
    if (auto why = foreign(opened, folder, !named_)) {
        written.failure = *why;
        return written;
    }
    if (png.empty()) {
        written.failure = "the window gave no image to write";
        return written;
    }
    if (auto entry = opened.entry(name); entry && !S_ISREG(entry->st_mode)) {
        written.failure = written.file.string() +
                          (S_ISLNK(entry->st_mode) ? " is a link, which a shot never follows" : " is not a regular file");
        return written;
    }
    try {
        // A screenshot needs no flush to the disk of its own.
        AtomicFile::writeAt(png, opened, name, written.file, 0600, AtomicFile::Flush::byCaller);
    } catch (const StoreError& failed) {
        written.failure = failed.what();
    }
    return written;
}

} // namespace korvanta
