#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace korvanta::agent {

// Finds whether a file with more than one name is one of the user's secret files under another
// name (a hard link made anywhere on the same file system, at any time): by its device and
// inode, against the secret files and the files inside the secret folders. The secret folders
// are listed once, on the first question, breadth first over all of them (the files nearest the
// top, where keys and sign-ins lie, come first) and within a budget, so that one judgement stays
// quick however large a browser profile grows: a file found nowhere within the budget counts as
// no secret. A search of a whole folder cannot be looked through file by file: it asks when a
// secret file among the first ones listed has a second name on the folder's file system.
class LinkedSecrets {
public:
    // What one listing may look at.
    struct Budget {
        std::size_t folders = 64;
        std::size_t entries = 4096;
        std::size_t counted = 256;  // secret files whose names are counted
    };

    // `places`: absolute paths of secret files and folders; a place ending in "*" stands for
    // the names in its folder that begin with the text before it.
    explicit LinkedSecrets(std::vector<std::string> places);
    LinkedSecrets(std::vector<std::string> places, Budget budget);
    LinkedSecrets(const LinkedSecrets&) = delete;
    LinkedSecrets& operator=(const LinkedSecrets&) = delete;
    ~LinkedSecrets();

    // The file with this device and inode is one of the secret files.
    bool holds(unsigned long long device, unsigned long long inode);

    // A secret file on this device has a second name somewhere on it.
    bool hasOtherNamesOn(unsigned long long device);

    // Every secret file was looked at (the budget was enough).
    bool listedAll();

private:
    class Listing;
    std::vector<std::string> places_;
    Budget budget_;
    std::unique_ptr<Listing> listing_;
};

} // namespace korvanta::agent
