#include "core/Store/ProjectStore.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/JSONDecode.hpp"
#include "core/Base/NumberText.hpp"
#include "core/Store/LockWaiter.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/SetTitle.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/StepHook.hpp"
#include "core/Base/UUID.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace fs = std::filesystem;

fs::path ProjectStore::standardized(const fs::path& path) {
    fs::path absolute = path.is_absolute() ? path : fs::current_path() / path;
    std::vector<std::string> parts;
    for (const auto& part : absolute.relative_path()) {
        std::string name = part.string();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(name);
    }
    // One text made first: appending to a path part by part costs time in the number of parts
    // already there.
    std::string result;
    for (const auto& part : parts) {
        result += '/';
        result += part;
    }
    return result.empty() ? fs::path("/") : fs::path(std::move(result));
}

ProjectStore::ProjectStore(const fs::path& projectRoot, double lockTimeout) : lockTimeout_(lockTimeout) {
    fs::path root = standardized(projectRoot);
    if (root.filename() == folderName) {
        root = root.parent_path();
    }
    root_ = root;
    stateRoot_ = root_ / folderName;
}

ProjectStore::~ProjectStore() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ProjectStore::isDirectory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ProjectStore::isRegularFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<fs::path> ProjectStore::locate(const fs::path& from) {
    fs::path path = standardized(from);
    while (true) {
        // Only a real folder of this user counts: another account's .korvanta in a shared
        // parent folder is not adopted.
        struct stat info {};
        if (::lstat((path / folderName).c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
            return path;
        }
        fs::path parent = path.parent_path();
        if (parent == path || parent.empty()) {
            return std::nullopt;
        }
        path = parent;
    }
}

bool ProjectStore::exists(const fs::path& at) {
    ProjectStore store(at, 5.0);
    struct stat info {};
    return ::stat(store.projectURL().c_str(), &info) == 0;
}

std::string ProjectStore::noProjectMessage() const {
    return "No project at " + root_.string() + ": run `korvanta init` first";
}

void ProjectStore::makeDirectory(const fs::path& url) {
    std::error_code error;
    fs::create_directories(url, error);
    if (error || !isDirectory(url)) {
        std::string reason = error ? ErrorText::of(error) : ErrorText::of(EEXIST);
        throw StoreError::io("Cannot create " + url.string() + ": " + reason);
    }
}

void ProjectStore::validateSetID(std::string_view id) {
    if (!SetID::isValid(id)) {
        throw StoreError::invalidID("\"" + std::string(id) + "\" is not a set id (set-001, set-002, \u2026)");
    }
}

nlohmann::json ProjectStore::readJSON(const fs::path& url, const std::string& what) const {
    std::string reason;
    // A record is the file in its place, never one a link planted there leads to.
    auto bytes = FileBytes::readRecord(url, FileBytes::recordCap, &reason, FileBytes::Links::refuse);
    if (!bytes) {
        struct stat info {};
        if (::lstat(url.c_str(), &info) != 0) {
            throw StoreError::notFound(what + " not found at " + url.string());
        }
        throw StoreError::io("Cannot read " + url.string() + ": " + reason);
    }
    try {
        return StateCoding::parse(*bytes);
    } catch (const std::exception& error) {
        throw StoreError::io("Cannot decode " + url.string() + ": " + error.what());
    }
}

void ProjectStore::writeJSONValue(const nlohmann::json& json, const fs::path& url) const {
    writeStateFile(StateCoding::encode(json), url);
}

void ProjectStore::writeStateFile(std::string_view bytes, const fs::path& url) const {
    fs::path beneath = url.parent_path().lexically_relative(stateRoot_);
    if (beneath.empty() || *beneath.begin() == "..") {
        AtomicFile::write(bytes, url);
        return;
    }
    // Inside the state folder no level is reached through a link.
    int error = 0;
    OpenFolder folder = OpenFolder::open(root_, fs::path(folderName) / beneath, &error);
    if (!folder) {
        if (error == ELOOP || error == ENOTDIR) {
            throw StoreError::io("Cannot use " + url.parent_path().string() +
                                 ": it or a folder above it is a link or not a folder");
        }
        throw StoreError::io("Cannot create " + AtomicFile::temporaryPath(url).string() +
                             StoreError::errnoSuffix(error));
    }
    AtomicFile::writeAt(bytes, folder, url.filename().string(), url);
}

OpenFolder ProjectStore::openState(const fs::path& beneath) const {
    int error = 0;
    OpenFolder folder = OpenFolder::open(root_, fs::path(folderName) / beneath, &error);
    if (folder) {
        return folder;
    }
    fs::path path = (stateRoot_ / beneath).lexically_normal();
    if (error == ENOENT) {
        throw StoreError::notFound(path.string() + " not found");
    }
    if (error == ELOOP || error == ENOTDIR) {
        throw StoreError::io("Cannot use " + path.string() + ": it or a folder above it is a link or not a folder");
    }
    throw StoreError::io("Cannot open " + path.string() + StoreError::errnoSuffix(error));
}

OpenFolder ProjectStore::openSet(std::string_view set) const { return openState(fs::path("sets") / set); }

OpenFolder ProjectStore::openIcon(std::string_view set, std::string_view slug) const {
    return openState(fs::path("sets") / set / slug);
}

// MARK: lock

int ProjectStore::acquireFileLock() {
    // A planted symbolic link at .lock must not send the lock file elsewhere.
    // Nor may a link in place of .korvanta.
    int folderError = 0;
    OpenFolder state = OpenFolder::open(root_, folderName, &folderError);
    int fd = state ? ::openat(state.fd(), ".lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644) : -1;
    if (fd < 0) {
        int error = state ? errno : folderError;
        if (error == ENOENT) {
            throw StoreError::notFound(noProjectMessage());
        }
        throw StoreError::io("Cannot open " + lockURL().string() + StoreError::errnoSuffix(error));
    }
    const auto start = std::chrono::steady_clock::now();
    struct Waited {
        std::atomic<std::int64_t>& total;
        std::chrono::steady_clock::time_point start;
        ~Waited() {
            total += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        }
    } waited{lockWaited_, start};
    auto deadline = start +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::max(0.0, lockTimeout_)));
    auto timedOut = [&] {
        return StoreError::lockTimeout("Another process held " + lockURL().string() + " for over " +
                                       NumberText::general(lockTimeout_) + " s. Try again.");
    };
    while (true) {
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return fd;
        }
        int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            throw StoreError::io("flock on " + lockURL().string() + " failed" + StoreError::errnoSuffix(error));
        }
        // Held by another: wait in the kernel, so that the lock passes here the moment it is
        // released. A wait this store gave up on earlier may still be under way: it takes over.
        if (waiter_ && !waiter_->finished()) {
            ::close(fd);
        } else {
            try {
                waiter_ = LockWaiter::start(fd);
            } catch (const std::system_error& failure) {
                throw StoreError::io("flock on " + lockURL().string() + " failed" +
                                     StoreError::errnoSuffix(failure.code().value()));
            }
        }
        LockWaiter::Taken taken = waiter_->take(deadline);
        switch (taken.outcome) {
        case LockWaiter::Taken::Outcome::held:
            waiter_.reset();
            return taken.fd;
        case LockWaiter::Taken::Outcome::timedOut:
            throw timedOut();
        case LockWaiter::Taken::Outcome::failed:
            waiter_.reset();
            ::close(taken.fd);
            throw StoreError::io("flock on " + lockURL().string() + " failed" + StoreError::errnoSuffix(taken.error));
        case LockWaiter::Taken::Outcome::gone:
            waiter_.reset();
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw timedOut();
        }
        fd = state ? ::openat(state.fd(), ".lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644) : -1;
        if (fd < 0) {
            int openError = errno;
            throw StoreError::io("Cannot open " + lockURL().string() + StoreError::errnoSuffix(openError));
        }
    }
}

void ProjectStore::enter() {
    if (depth_ == 0) {
        fd_ = acquireFileLock();
        heldSince_ = std::chrono::steady_clock::now();
    }
    ++depth_;
    const auto now = std::chrono::steady_clock::now();
    if (!recovered_ || now - lastSweep_ >= sweepInterval_) {
        // The first hold of the lock in this store, and again once in a while in a store that
        // lives long, finishes what dead writers left.
        recovered_ = true;
        lastSweep_ = now;
        RecoveryReport report;
        try {
            recoverState(report);
        } catch (...) {
            // A check that cannot finish leaves the rest for the next one.
        }
    }
}

void ProjectStore::leave() {
    --depth_;
    if (depth_ == 0 && fd_ >= 0) {
        lockHeld_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - heldSince_)
                         .count();
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

// MARK: project

void ProjectStore::checkSchema() const {
    try {
        readProject();
    } catch (const StoreError& error) {
        if (error.kind() == StoreError::Kind::newerSchema) {
            throw;
        }
    }
}

Project ProjectStore::readProject() const { return decode<Project>(projectURL(), "project.json"); }

std::vector<std::string> ProjectStore::setIDs() const {
    std::vector<std::string> ids;
    DIR* dir = ::opendir(setsDir().c_str());
    if (!dir) {
        if (isDirectory(stateRoot_)) {
            return ids;
        }
        throw StoreError::notFound(noProjectMessage());
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (SetID::number(name)) {
            ids.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    return ids;
}

bool ProjectStore::create() {
    struct stat before {};
    const bool made = ::lstat(stateRoot_.c_str(), &before) != 0;
    makeDirectory(stateRoot_);
    try {
        return exclusive([&] {
            checkSchema();
            makeDirectory(setsDir());
            bool created = false;
            if (setIDs().empty()) {
                createSet(defaultSetTitle);
                created = true;
            }
            struct stat info {};
            if (::lstat(projectURL().c_str(), &info) != 0) {
                Project project{1, StateCoding::now(), std::nullopt};
                if (std::int64_t highest = highestSetNumber(); highest > 0) {
                    project.highestSet = highest;
                }
                writeJSON(project, projectURL());
                created = true;
            }
            return created;
        });
    } catch (...) {
        // A state folder made here and left empty (the project folder may be written to but not
        // read, say) goes again: a creation that failed leaves no trace.
        if (made) {
            ::rmdir(stateRoot_.c_str());
        }
        throw;
    }
}

std::int64_t ProjectStore::highestSetNumber() const {
    std::int64_t highest = 0;
    try {
        highest = std::max<std::int64_t>(0, readProject().highestSet.value_or(0));
    } catch (const StoreError&) {
        // Without a readable record the set folders alone count.
    }
    for (const auto& id : setIDs()) {
        highest = std::max(highest, SetID::number(id).value_or(0));
    }
    return highest;
}

void ProjectStore::noteSetNumber(std::int64_t number) {
    Project project;
    try {
        project = readProject();
    } catch (const StoreError&) {
        return; // a missing or broken project.json is not rewritten here
    }
    if (project.highestSet && *project.highestSet >= number) {
        return;
    }
    project.highestSet = number;
    writeJSON(project, projectURL());
}

IconSet ProjectStore::createSet(std::string_view title, bool numbered) {
    std::string trimmed = SetTitle::stored(title);
    // A blank title gives the default one; a title that would break its row's line is refused.
    if (SetTitle::breaksTheLine(trimmed)) {
        throw StoreError::invalidArgument(SetTitle::lineMessage);
    }
    return exclusive([&] {
        makeDirectory(setsDir());
        std::int64_t next = highestSetNumber() + 1;
        IconSet set;
        set.id = SetID::make(next);
        set.title = trimmed.empty() ? std::string(defaultSetTitle) : trimmed;
        // A new untitled set is numbered after the others ("Untitled set 2"), never a second
        // "Untitled set".
        if (numbered && TextRules::equalsIgnoringCase(set.title, defaultSetTitle)) {
            std::vector<std::string> taken;
            for (const IconSet& other : readSets()) {
                taken.push_back(other.title);
            }
            set.title = SetTitle::numbered(defaultSetTitle, taken);
        }
        set.created = StateCoding::now();
        // The number counts as handed out before the set appears, so it never comes back.
        noteSetNumber(next);
        StepHook::reach("createSet.numberNoted");
        // The set is built under a hidden name and appears whole, record included, by one rename.
        OpenFolder sets = openState("sets");
        std::string hidden = "." + set.id + ".new-" + UUID::make();
        if (int error = sets.makeFolder(hidden); error != 0) {
            throw StoreError::io("Cannot create " + (setsDir() / hidden).string() + StoreError::errnoSuffix(error));
        }
        StepHook::reach("createSet.folderMade");
        try {
            writeJSON(set, setsDir() / hidden / "set.json");
            StepHook::reach("createSet.recordWritten");
            if (int error = sets.renameNoReplace(hidden, sets, set.id); error != 0) {
                throw StoreError::io("Cannot move " + (setsDir() / hidden).string() + " to " +
                                     setDir(set.id).string() + StoreError::errnoSuffix(error));
            }
        } catch (...) {
            sets.removeTree(hidden);
            throw;
        }
        StepHook::reach("createSet.renamed");
        return set;
    });
}

} // namespace korvanta
