/*
 * Answers by device and inode whether a file is one of a set of secret files, so the name it is
 * reached by does not matter. The first question builds a Listing, whose constructor does the
 * whole search, and later questions look only at the sets it filled. The constructor takes the
 * places in order, listing "*" places at once and queueing plain folders, then drains the queue
 * while `list` adds the subfolders it meets. All of this spends one shared budget, so the order of
 * the places decides what is reached when it runs short. Files made after the first question are
 * not seen.
 */
#include "agent/Permissions/LinkedSecrets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string_view>
#include <unordered_set>

namespace korvanta::agent {

namespace {

// Both numbers are needed: an inode number is unique only within its device.
struct Identity {
    unsigned long long device;
    unsigned long long inode;
    bool operator==(const Identity&) const = default;
};

struct IdentityHash {
    // Multiplying the inode keeps swapped pairs apart: device 1, inode 2 gives 2000007, while
    // device 2, inode 1 gives 1000001. A collision costs only time, since equality compares both
    // fields.
    std::size_t operator()(const Identity& identity) const {
        return std::hash<unsigned long long>()(identity.inode * 1000003ULL ^ identity.device);
    }
};

// Owns one descriptor, so each early return in `list` closes it. Copying is barred because two
// owners would close the same number twice.
class Folder {
public:
    explicit Folder(int fd) : fd_(fd) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

class LinkedSecrets::Listing {
public:
    std::unordered_set<Identity, IdentityHash> files;
    // The devices of the secret files counted with more than one name.
    std::unordered_set<unsigned long long> linkedDevices;
    // Turns false only when the folder or entry budget runs out; spending all of `counted` leaves
    // it true.
    bool complete = true;

    Listing(const std::vector<std::string>& places, Budget budget) : budget_(budget) {
        for (const auto& place : places) {
            if (place.ends_with('*')) {
                // The names in its folder that begin with the text before the "*".
                const std::size_t slash = place.rfind('/');
                if (slash == std::string::npos) {
                    continue;
                }
                const std::string folder = slash == 0 ? std::string("/") : place.substr(0, slash);
                // For "/a/b/key*" the slash is at 4 and the size is 9, so the prefix is 9 - 4 - 2
                // = 3 characters, "key". The final "*" lies after the slash, so the length cannot
                // go below zero.
                list(folder, place.substr(slash + 1, place.size() - slash - 2), true);
                continue;
            }
            struct stat info {};
            if (::stat(place.c_str(), &info) != 0) {
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                queue_.push_back(place);
            } else {
                files.insert({static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)});
                count(info);
            }
        }
        // Breadth first over every folder at once.
        while (!queue_.empty()) {
            const std::string folder = std::move(queue_.front());
            queue_.pop_front();
            list(folder, {}, false);
        }
    }

private:
    void count(const struct stat& info) {
        if (budget_.counted == 0) {
            return;
        }
        // Charged for each file examined, including those with a single name, so it bounds the
        // work and not the number of finds.
        --budget_.counted;
        if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
            linkedDevices.insert(static_cast<unsigned long long>(info.st_dev));
        }
    }

    // Records the files in `folder` whose names begin with `prefix`, and queues its folders.
    // The place itself may be reached through a link; what lies inside is taken as it is.
    void list(const std::string& folder, std::string_view prefix, bool followPlace) {
        if (budget_.folders == 0) {
            complete = false;
            return;
        }
        --budget_.folders;
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followPlace ? 0 : O_NOFOLLOW);
        Folder fd(::open(folder.c_str(), flags));
        struct stat top {};
        if (fd.fd() < 0 || ::fstat(fd.fd(), &top) != 0) {
            return;
        }
        const auto device = static_cast<unsigned long long>(top.st_dev);
        // A place named twice (as written and through its link) is listed once.
        if (prefix.empty() && !seen_.insert({device, static_cast<unsigned long long>(top.st_ino)}).second) {
            return;
        }
        buffer_.resize(32 * 1024);
        while (true) {
            const ssize_t size = ::getdents64(fd.fd(), buffer_.data(), buffer_.size());
            if (size <= 0) {
                return;
            }
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
                // Records vary in length, so the step comes from the record itself. It is taken
                // before any `continue`, or a skipped entry would be read forever.
                at += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (name == "." || name == ".." || !name.starts_with(prefix)) {
                    continue;
                }
                if (budget_.entries == 0) {
                    complete = false;
                    return;
                }
                // Names that fail the prefix are not charged.
                --budget_.entries;
                unsigned char type = entry->d_type;
                auto inode = static_cast<unsigned long long>(entry->d_ino);
                auto entryDevice = device;
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(fd.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                        continue;
                    }
                    // Anything neither folder nor regular file becomes DT_LNK, which no branch
                    // below handles, so it is dropped.
                    type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
                    inode = static_cast<unsigned long long>(info.st_ino);
                    entryDevice = static_cast<unsigned long long>(info.st_dev);
                }
                if (type == DT_DIR) {
                    // A folder matched by a prefix is queued too, and is later listed whole,
                    // without the prefix.
                    queue_.push_back((folder == "/" ? std::string() : folder) + "/" + std::string(name));
                } else if (type == DT_REG) {
                    files.insert({entryDevice, inode});
                    struct stat info {};
                    // The directory entry carries no link count, so this takes a call per file;
                    // the identity above is recorded even once that allowance is spent.
                    if (budget_.counted > 0 && ::fstatat(fd.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                        count(info);
                    }
                }
            }
        }
    }

    Budget budget_;
    std::deque<std::string> queue_;
    std::unordered_set<Identity, IdentityHash> seen_;
    std::vector<char> buffer_;
};

LinkedSecrets::LinkedSecrets(std::vector<std::string> places) : LinkedSecrets(std::move(places), Budget{}) {}

LinkedSecrets::LinkedSecrets(std::vector<std::string> places, Budget budget)
    : places_(std::move(places)), budget_(budget) {}

// Defined here because unique_ptr needs the complete Listing to destroy it, and the header only
// declares that class.
LinkedSecrets::~LinkedSecrets() = default;

bool LinkedSecrets::holds(unsigned long long device, unsigned long long inode) {
    if (!listing_) {
        listing_ = std::make_unique<Listing>(places_, budget_);
    }
    return listing_->files.contains({device, inode});
}

bool LinkedSecrets::hasOtherNamesOn(unsigned long long device) {
    if (!listing_) {
        listing_ = std::make_unique<Listing>(places_, budget_);
    }
    return listing_->linkedDevices.contains(device);
}

// Builds the listing if no other question has yet, as completeness is known only after the search.
bool LinkedSecrets::listedAll() {
    if (!listing_) {
        listing_ = std::make_unique<Listing>(places_, budget_);
    }
    return listing_->complete;
}

} // namespace korvanta::agent
