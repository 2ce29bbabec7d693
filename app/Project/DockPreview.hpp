#pragma once

#include <functional>
#include <optional>

#include <QIcon>
#include <QImage>
#include <QObject>

#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

// Which icon, if any, stands in for the application's own icon. On Linux the application's
// icon is the window icon, so the preview shows in the task switcher and window list where the
// desktop takes the icon from the window. One lives for the whole run; GUI thread only.
class DockPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showingAny NOTIFY iconChanged)

public:
    // The largest side of an image that may become the icon; larger files are refused unread.
    static constexpr int largestSide = 4096;

    explicit DockPreview(QObject* parent = nullptr);

    const std::optional<IconSnapshot>& icon() const { return icon_; }
    // Observers are told only of a different value.
    void setIcon(const std::optional<IconSnapshot>& icon);

    // Shows the icon's image: it must have a file stamp and its file must read as an image of
    // at most `largestSide` pixels a side; otherwise nothing changes and false comes back.
    bool show(const IconSnapshot& icon);
    // The application's own icon returns; nothing happens while no preview shows.
    void restore();
    // Whether a preview shows the same image file as the icon.
    bool isShowing(const IconSnapshot& icon) const;

    // Reads an image bounded in size; nothing when the file is not a readable image or too large.
    static std::optional<QImage> load(const std::filesystem::path& file);

    // Where the image goes (the window icon unless a test says otherwise); nothing restores the
    // application's own icon.
    std::function<void(const std::optional<QImage>&)> apply;

signals:
    void iconChanged();

private:
    bool showingAny() const { return icon_.has_value(); }
    void applyWindowIcon(const std::optional<QImage>& image);

    std::optional<IconSnapshot> icon_;
    std::optional<QIcon> own_;
};

} // namespace korvanta::app
