#pragma once

#include <QPointer>
#include <QQuickItem>

class QMimeData;

namespace korvanta::app {

class ComposerController;

// The margin around the composer's field: it takes drops of icons, files and images and hands
// them to the field (ComposerController::dropAround), which takes the focus. `hovering` tells
// the composer to show that a drop would be taken.
class ComposerDropArea : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool hovering READ hovering NOTIFY hoveringChanged)

public:
    explicit ComposerDropArea(QQuickItem* parent = nullptr);

    bool hovering() const { return hovering_; }
    // Whether a drag's data is of a kind the margin takes: dragged icons, files or images.
    static bool takes(const QMimeData* mime);

signals:
    void controllerChanged();
    void hoveringChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QObject* controllerObject() const;
    void setController(QObject* controller);
    void setHovering(bool hovering);

    QPointer<ComposerController> controller_;
    bool hovering_ = false;
};

} // namespace korvanta::app
