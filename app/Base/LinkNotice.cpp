#include "app/Base/LinkNotice.hpp"

#include <QPointer>

namespace korvanta::app {

LinkNotice::LinkNotice(QObject* parent) : QObject(parent) {}

LinkNotice& LinkNotice::shared() {
    // No parent: it outlives every application object a test process makes and ends.
    static LinkNotice notice;
    return notice;
}

void LinkNotice::open(const QUrl& url, const QString& window) {
    const QString shown = url.toString(QUrl::FullyEncoded);
    QPointer<LinkNotice> self(this);
    auto told = [self, shown, window](bool opened) {
        if (!self) {
            return;
        }
        if (!opened) {
            self->show(shown, window);
        }
        emit self->settled(shown, opened);
    };
    if (opener) {
        opener(url, told);
        return;
    }
    FileReveal::Options options;
    options.done = [told](FileReveal::Way way) { told(way == FileReveal::Way::opened); };
    FileReveal::openAddress(url, std::move(options));
}

void LinkNotice::reveal(const std::filesystem::path& item, const QString& window, FileReveal::Options options) {
    QPointer<LinkNotice> self(this);
    const QString shown = QString::fromStdString(item.string());
    options.done = [self, shown, window](FileReveal::Way way) {
        if (self && way == FileReveal::Way::failed) {
            self->show(shown, window, QString::fromLatin1(revealMessage));
        }
    };
    FileReveal::reveal(item, std::move(options));
}

void LinkNotice::show(const QString& address, const QString& window, const QString& message) {
    if (address_ == address && window_ == window && message_ == message) {
        return;
    }
    address_ = address;
    window_ = window;
    message_ = message;
    emit changed();
}

void LinkNotice::dismiss() {
    if (address_.isEmpty() && window_.isEmpty()) {
        return;
    }
    address_.clear();
    window_.clear();
    message_.clear();
    emit changed();
}

} // namespace korvanta::app
