#pragma once

#include <filesystem>
#include <functional>

#include <QObject>
#include <QString>
#include <QUrl>

#include "app/Base/FileReveal.hpp"

namespace korvanta::app {

// Links and files the application hands to the desktop, and the notice of one the desktop did
// not open (no browser, no mail program, no file manager, no xdg-open): the address or the path,
// shown on the window whose it was ("main" or "settings") with a way to copy it, until the user
// closes it or another one fails. Never silent: a link or a "show in the file manager" either
// works or says so. One for the application; GUI thread only.
class LinkNotice : public QObject {
    Q_OBJECT
    // The address or path that did not open; empty while no notice shows.
    Q_PROPERTY(QString address READ address NOTIFY changed)
    // What the notice says above it.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The window the notice shows on.
    Q_PROPERTY(QString window READ window NOTIFY changed)

public:
    explicit LinkNotice(QObject* parent = nullptr);

    // The application's one notice, which every link opener reports to.
    static LinkNotice& shared();

    QString address() const { return address_; }
    QString window() const { return window_; }
    QString message() const { return message_; }

    static constexpr const char* linkMessage =
        "No browser or mail program opened this address. Copy it to open it yourself.";
    static constexpr const char* revealMessage =
        "No file manager showed it on this computer. Copy its path to find it yourself.";

    // Hands an http, https or mailto address to the desktop; when it is not opened, the notice
    // shows it on `window`. Other addresses are refused and noticed the same way.
    void open(const QUrl& url, const QString& window);
    // Shows the item in the file manager (else its folder); when neither shows, the notice
    // shows the item's path on `window`. `options` says which bus to ask (the session bus).
    void reveal(const std::filesystem::path& item, const QString& window, FileReveal::Options options = {});
    // Shows the notice for an address (or, with `revealMessage`, a path) on a window.
    void show(const QString& address, const QString& window, const QString& message = QString::fromLatin1(linkMessage));
    Q_INVOKABLE void dismiss();

    // How an address reaches the desktop; told whether it was opened (xdg-open unless a test
    // says otherwise).
    std::function<void(const QUrl&, std::function<void(bool opened)>)> opener;

signals:
    void changed();
    // An address handed over has been opened, or not.
    void settled(const QString& address, bool opened);

private:
    QString address_;
    QString window_;
    QString message_;
};

} // namespace korvanta::app
