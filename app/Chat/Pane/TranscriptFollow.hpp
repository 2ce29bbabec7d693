#pragma once

#include <optional>

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include "app/Chat/Pane/EndPin.hpp"



namespace korvanta::app {

// Holds a transcript's list view at its end with an EndPin: scrolls to the end on every change
// of the content's or the view's height while following; a drag, a flick or the wheel stops it;
// the end of a movement, or 150 ms without wheel events and without the list moving, is a rest.
// GUI thread only.
class TranscriptFollow : public QObject {
    Q_OBJECT
    // The list (a Flickable).
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

public:
    explicit TranscriptFollow(QObject* parent = nullptr);

    QQuickItem* view() const;
    void setView(QQuickItem* view);
    bool following() const { return pin_.following(); }

    // The user sent a turn, or the transcript came on screen.
    Q_INVOKABLE void jump();
    // Looks, 0.1 s later, whether the list shows no row although it has content, and repairs it
    // with a one-pixel nudge (marked "transcriptHeal"); calls within the 0.1 s are one look.
    Q_INVOKABLE void check();
    // Runs `change`, which brings rows in above the shown ones ("Show earlier"), and scrolls so
    // that the row at the top of the view before stays where it stood.
    Q_INVOKABLE void keepingFirstShown(QJSValue change);

signals:
    void viewChanged();
    void followingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EndPin::Geometry geometry() const;
    int count() const;
    // The first row at least partly in view, and the distance from the view's top to its foot
    // (its top moves when it stops being the first row and gets a gap above it).
    struct Shown {
        int index = -1;
        double offset = 0;
    };
    Shown firstShown() const;
    QQuickItem* itemAt(int index) const;
    void scroll(std::optional<double> to);
    // Some row shows at least 1 % of its height in the view.
    bool anyRowShown() const;
    void heal();

private slots:
    void grown();
    void moved();
    void rested();

private:

    QPointer<QQuickItem> view_;
    EndPin pin_;
    // Where a list that still said it moved stood at the last wheel-idle look.
    std::optional<double> idleAt_;
    QTimer wheelIdle_;
    QTimer check_;
};

} // namespace korvanta::app
