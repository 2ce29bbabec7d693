#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>

namespace korvanta::app {

// Shows a file or folder in the desktop's file manager. The file manager is asked over the
// session bus to show the item selected (org.freedesktop.FileManager1 ShowItems); when no file
// manager answers there, or it refuses, the folder that holds the item is opened with xdg-open
// (found on PATH). Nothing waits: the bus call is asynchronous and the opener is started
// detached. GUI thread only.
class FileReveal {
public:
    enum class Way {
        // The file manager took the item.
        fileManager,
        // The holding folder went to the opener.
        folder,
        // The opener could not be started either.
        failed,
    };

    struct Options {
        // The bus to ask; the session bus when nothing is given, none when it is empty.
        std::optional<QString> busAddress;
        // The longest wait for the file manager's answer.
        int timeoutMilliseconds = 10000;
        // Told, on the GUI thread, which way the item was shown.
        std::function<void(Way)> done;
    };

    static void reveal(const std::filesystem::path& item, Options options);
    static void reveal(const std::filesystem::path& item) { reveal(item, Options{}); }

    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";
    static constexpr const char* opener = "xdg-open";
};

} // namespace korvanta::app
