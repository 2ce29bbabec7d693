#include "app/Base/FileReveal.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QProcess>
#include <QUrl>

namespace korvanta::app {

namespace {

Q_LOGGING_CATEGORY(revealLog, "app.korvanta.Korvanta.reveal")

QDBusConnection bus(const std::optional<QString>& address) {
    if (!address) {
        return QDBusConnection::sessionBus();
    }
    if (address->isEmpty()) {
        return QDBusConnection(QString());
    }
    // One named connection per address, made on first use.
    QString name = QStringLiteral("korvanta-reveal-") +
                   QString::fromLatin1(QCryptographicHash::hash(address->toUtf8(), QCryptographicHash::Sha1).toHex());
    QDBusConnection existing(name);
    if (existing.isConnected()) {
        return existing;
    }
    return QDBusConnection::connectToBus(*address, name);
}

void openFolder(const std::filesystem::path& item, const std::function<void(FileReveal::Way)>& done) {
    QString folder = QString::fromStdString(item.parent_path().string());
    bool started = QProcess::startDetached(QString::fromLatin1(FileReveal::opener), {folder});
    if (!started) {
        qCWarning(revealLog) << "could not start" << FileReveal::opener;
    }
    if (done) {
        done(started ? FileReveal::Way::folder : FileReveal::Way::failed);
    }
}

} // namespace

void FileReveal::reveal(const std::filesystem::path& item, Options options) {
    QDBusConnection connection = bus(options.busAddress);
    if (!connection.isConnected()) {
        openFolder(item, options.done);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    QString uri = QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(connection.asyncCall(call, options.timeoutMilliseconds), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [item, done = std::move(options.done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (!finished->isError()) {
                             if (done) {
                                 done(Way::fileManager);
                             }
                             return;
                         }
                         qCInfo(revealLog) << "no file manager on the bus:" << finished->error().name();
                         openFolder(item, done);
                     });
}

} // namespace korvanta::app
