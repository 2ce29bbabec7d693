#pragma once

#include <optional>
#include <string>

#include <QObject>

namespace korvanta::app {

// What the window says about a launch: the arguments a desktop launcher's launch left out, or a
// launch's folder that is no folder (its own, or one a later launch handed over). It stays until
// the user closes it; a later launch's notice takes its place. GUI thread only.
class LaunchNotice : public QObject {
    Q_OBJECT
    // There is something to say.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    explicit LaunchNotice(QObject* parent = nullptr);

    const std::optional<std::string>& text() const { return text_; }
    bool shown() const { return text_.has_value(); }
    void show(const std::string& text);
    void dismiss();

signals:
    void changed();

private:
    std::optional<std::string> text_;
};

} // namespace korvanta::app
