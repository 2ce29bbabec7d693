#pragma once

#include <optional>

#include <QObject>
#include <QString>

namespace korvanta::app {

// The third-party notices the About page's acknowledgements sheet shows: a UTF-8 text among the
// application's resources, read whole each time a sheet is made, so a replaced file shows its
// new text at the next opening.
class Acknowledgements : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString note READ noteText CONSTANT)

public:
    // The notices the application ships.
    static constexpr const char* resource = ":/qt/qml/Korvanta/App/Acknowledgements.txt";
    static constexpr const char* note =
        "Korvanta is built with the libraries below and uses them under the licences shown.";

    explicit Acknowledgements(QObject* parent = nullptr);

    // The file read; the shipped notices unless set.
    QString source() const { return source_; }
    void setSource(const QString& source);

    // The notices, or an empty text when the file is missing, unreadable or not UTF-8.
    Q_INVOKABLE QString notices() const;
    // The whole file as text; nothing when it is missing, unreadable or not valid UTF-8.
    static std::optional<QString> read(const QString& path);

signals:
    void sourceChanged();

private:
    static QString noteText() { return QString::fromUtf8(note); }
    QString source_;
};

} // namespace korvanta::app
