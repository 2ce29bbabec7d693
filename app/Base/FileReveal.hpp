#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>
#include <QUrl>

namespace korvanta::app {

// The desktop's file manager and default handlers. `reveal` shows a file or folder in the file
// manager: the file manager is asked over the session bus to show the item selected
// (org.freedesktop.FileManager1 ShowItems); when no file manager answers there, or it refuses,
// the folder that holds the item is opened with xdg-open (found on PATH), and `done` hears
// `failed` when that opener is missing or ends with a failure status (no file manager at all).
// `open` hands a file or folder to its default handler through xdg-open and tells whether the
// opener took it (it ends with status 0). Paths go to the opener as one absolute argument, never through a shell. Nothing
// waits: the bus call and the opener run asynchronously. GUI thread only.
class FileReveal {
public:
    enum class Way {
        // The file manager took the item.
        fileManager,
        // The holding folder went to the opener.
        folder,
        // The default handler took the item (`open`).
        opened,
        // The opener could not be started, or it could not open the item.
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
    // Opens the item with its default handler; `done` hears `opened` or `failed`. A relative
    // path is made absolute first, so that no path can pass for an option of the opener.
    static void open(const std::filesystem::path& item, Options options);
    // Hands an http, https or mailto address to the desktop's handler through xdg-open; `done`
    // hears `opened` when the opener ends with status 0 and `failed` when it cannot start, ends
    // otherwise, or the address is of another kind (then nothing runs).
    static void openAddress(const QUrl& address, Options options);

    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";
    static constexpr const char* opener = "xdg-open";

private:
    // Opens the folder that holds the item; `done` hears `folder` or `failed`.
    static void openHolder(const std::filesystem::path& item, const std::function<void(Way)>& done);
    // Runs the opener on one argument (an absolute path or an address, never an option).
    static void runOpener(const QString& argument, const std::function<void(Way)>& tell);
};

} // namespace korvanta::app
