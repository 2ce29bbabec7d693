#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QIcon>
#include <QImage>
#include <QObject>

#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

class ImagePipeline;
class ImageTicket;

// Which icon, if any, stands in for the application's own icon. On Linux the application's
// icon is the window icon, so the preview shows in the task switcher and window list where the
// desktop takes the icon from the window. One lives for the whole run; GUI thread only.
class DockPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showingAny NOTIFY iconChanged)

public:
    explicit DockPreview(QObject* parent = nullptr);
    ~DockPreview() override;

    const std::optional<IconSnapshot>& icon() const { return icon_; }
    // Observers are told only of a different value.
    void setIcon(const std::optional<IconSnapshot>& icon);

    // Shows the icon's image once the project's pipeline has decoded it (off the GUI thread, at
    // most `pixels` a side): the icon becomes the preview then. False, and nothing changes,
    // when the icon has no image file (no stamp); an image that does not decode changes nothing
    // either. A later show() or restore() wins over one still decoding.
    bool show(const IconSnapshot& icon, ImagePipeline& images);
    // The application's own icon returns; nothing happens while no preview shows.
    void restore();
    // Whether a preview shows the same image file as the icon.
    bool isShowing(const IconSnapshot& icon) const;
    // Whether a show() waits for its image.
    bool pending() const;

    static constexpr int pixels = 1254;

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
    // The ask whose image is awaited; asks are counted so that one answered in place is known.
    std::shared_ptr<ImageTicket> asked_;
    std::uint64_t asks_ = 0;
    std::uint64_t answered_ = 0;
};

} // namespace korvanta::app
