#include "app/Base/FileReveal.hpp"

#include <memory>
#include <system_error>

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

} // namespace

void FileReveal::reveal(const std::filesystem::path& item, Options options) {
    QDBusConnection connection = bus(options.busAddress);
    if (!connection.isConnected()) {
        openHolder(item, options.done);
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
                         openHolder(item, done);
                     });
}

namespace {

// Tells `done` once, whichever way comes first.
std::function<void(FileReveal::Way)> once(std::function<void(FileReveal::Way)> done) {
    auto held = std::make_shared<std::function<void(FileReveal::Way)>>(std::move(done));
    return [held](FileReveal::Way way) {
        if (*held) {
            auto call = std::move(*held);
            *held = nullptr;
            call(way);
        }
    };
}

} // namespace

void FileReveal::openAddress(const QUrl& address, Options options) {
    auto tell = once(std::move(options.done));
    const QString scheme = address.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !address.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !address.path().isEmpty();
    if (!address.isValid() || (!web && !mail)) {
        tell(Way::failed);
        return;
    }
    runOpener(address.toString(QUrl::FullyEncoded), tell);
}

void FileReveal::open(const std::filesystem::path& item, Options options) {
    std::error_code error;
    std::filesystem::path absolute = item.is_absolute() ? item : std::filesystem::absolute(item, error);
    auto tell = once(std::move(options.done));
    if (error || absolute.empty()) {
        qCWarning(revealLog) << "no absolute path for" << QString::fromStdString(item.string());
        tell(Way::failed);
        return;
    }
    runOpener(QString::fromStdString(absolute.string()), tell);
}

void FileReveal::openHolder(const std::filesystem::path& item, const std::function<void(Way)>& done) {
    // Watched like any opener: an xdg-open that finds no file manager ends with a failure status,
    // and the caller hears of it.
    runOpener(QString::fromStdString(item.parent_path().string()), once([done](Way way) {
                  if (done) {
                      done(way == Way::opened ? Way::folder : Way::failed);
                  }
              }));
}

void FileReveal::runOpener(const QString& argument, const std::function<void(Way)>& tell) {
    // The opener runs as a child of its own, watched until it ends: its status says whether a
    // handler took the item.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(QString::fromLatin1(opener));
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart) {
            qCWarning(revealLog) << "could not start" << FileReveal::opener;
            tell(Way::failed);
            process->deleteLater();
        }
    });
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        bool opened = status == QProcess::NormalExit && code == 0;
        if (!opened) {
            qCInfo(revealLog) << FileReveal::opener << "could not open the item, status" << code;
        }
        tell(opened ? Way::opened : Way::failed);
        process->deleteLater();
    });
    process->start();
}

} // namespace korvanta::app
