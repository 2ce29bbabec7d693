#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>

namespace korvanta::app {

// The clock a walkthrough page's entrances follow: the seconds since the page was revealed, read
// from the wall clock once per frame until `until` has passed. Qt Quick's animations would start
// only once the frame that first draws the page is done, and on a software rasterizer that frame
// can take a fifth of a second; on this clock the entrances end when they are due, however long
// that frame took. While it runs it asks the window for the next frame. GUI thread only.
class PageClock : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit PageClock(QQuickItem* parent = nullptr);

    double seconds() const { return seconds_; }
    bool running() const { return running_; }

    // Starts from 0 now and runs until `until` seconds have passed; again, from 0 again.
    Q_INVOKABLE void start(double until);

signals:
    void secondsChanged();
    void runningChanged();
    // `until` has passed (the clock stands at it).
    void finished();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void tick();
    void follow(QQuickWindow* window);
    void setSeconds(double seconds);

    QElapsedTimer elapsed_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection frames_;
    double until_ = 0;
    double seconds_ = 0;
    bool running_ = false;
};

} // namespace korvanta::app
