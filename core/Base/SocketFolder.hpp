#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvanta {

// Whether another account can change what a socket in a folder is: plant its own socket there, or
// swap the folder (or one above it) for one of its own. The folder must be this user's and
// writable by no other account; every folder above it must belong to this user or the superuser
// and be writable by no other account, unless its sticky bit keeps others from renaming or
// removing what is not theirs (as in /tmp). Group write counts only for a group other than the
// user's own. A link on the way (or on the way its target names) must belong to this user or the
// superuser: another account can point a link of its own elsewhere whenever it likes.
class SocketFolder {
public:
    SocketFolder() = delete;

    struct Exposure {
        // Why, as a phrase for a message ("other accounts can write to /run/user/1000",
        // "/run/user/1000/korvanta belongs to another account (user id 1001)").
        std::string phrase;
        // The folder to put right.
        std::filesystem::path where;
    };

    // None when no other account can change the folder.
    static std::optional<Exposure> exposure(const std::filesystem::path& folder);
};

} // namespace korvanta
