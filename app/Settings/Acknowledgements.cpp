/*
 * Reads a UTF-8 text from a path, the shipped resource by default, afresh for each request; a
 * failed read reaches the view as an empty text.
 */
#include "app/Settings/Acknowledgements.hpp"

#include <QFile>
#include <QStringDecoder>

namespace korvanta::app {

Acknowledgements::Acknowledgements(QObject* parent) : QObject(parent), source_(QString::fromUtf8(resource)) {}

void Acknowledgements::setSource(const QString& source) {
    if (source_ == source) {
        return;
    }
    source_ = source;
    emit sourceChanged();
}

QString Acknowledgements::notices() const { return read(source_).value_or(QString()); }

std::optional<QString> Acknowledgements::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so this check keeps a partly read text
    // from being shown.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace korvanta::app
