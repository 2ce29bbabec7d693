#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "core/Base/Environment.hpp"

namespace korvanta {

// The user's trash as the freedesktop.org desktops share it: an item on the home volume goes to
// ${XDG_DATA_HOME:-$HOME/.local/share}/Trash, one on another volume to $topdir/.Trash/<uid> (when
// an administrator made a sticky .Trash there) or $topdir/.Trash-<uid>. Each item is renamed into
// files/ beside an info/<name>.trashinfo that records where it came from and when. Items are only
// ever renamed: when the move cannot happen, the item stays where it was and the caller is told.
class Trash {
public:
    struct Moved {
        // Where the item lies now, and its info file.
        std::filesystem::path item;
        std::filesystem::path info;
    };

    // Moves a file or folder (a link is moved as the link) into the trash of its volume.
    // Throws StoreError::io naming the item and the reason; the item is then untouched.
    static Moved move(const std::filesystem::path& item, const Environment& environment);

    // ${XDG_DATA_HOME:-$HOME/.local/share}/Trash; HOME from the environment, else the account's.
    static std::filesystem::path homeTrash(const Environment& environment);

    // The trash of a volume other than the home one, for a volume mounted at topdir: its
    // ".Trash/<uid>" when ".Trash" is a real sticky folder, else ".Trash-<uid>". Created when
    // missing; throws StoreError::io when the folder is a link or not this user's.
    static std::filesystem::path volumeTrash(const std::filesystem::path& topdir, uid_t uid);

    // The content of a .trashinfo file: Path percent-encoded, DeletionDate in local time.
    static std::string infoText(std::string_view path, std::string_view deletionDate);
    // A path percent-encoded as a URL path: bytes other than A-Z a-z 0-9 - . _ ~ / become %XX.
    static std::string encodePath(std::string_view path);
    // YYYY-MM-DDThh:mm:ss of a time in the local time zone.
    static std::string deletionDate(time_t when);
};

} // namespace korvanta
