#pragma once

#include <QObject>

namespace korvanta::app {

// Where the detail carousel is scrolled to, for the views that follow it: the content offset the
// host last reported (observers hear only of a different value) and the band, the index of the
// slot nearest that offset as last settled, which changes only when that slot changes. The slot
// height and margin are plain values the host keeps current; writing them tells nobody.
// GUI thread only.
class CarouselTrack : public QObject {
    Q_OBJECT
    Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(int band READ band NOTIFY bandChanged)

public:
    explicit CarouselTrack(QObject* parent = nullptr);

    double offset() const { return offset_; }
    void setOffset(double offset);
    int band() const { return band_; }
    double slotHeight() const { return slotHeight_; }
    // Kept positive: a height that is not a positive number counts as 1.
    void setSlotHeight(double height);
    double margin() const { return margin_; }
    void setMargin(double margin);

    // The index whose resting offset (slotHeight × i − margin) is nearest to the offset: (offset +
    // margin) / slotHeight rounded, halves away from zero. Not clamped to any slot count; a value
    // that is not finite gives `fallback`.
    static long nearest(double offset, double margin, double slotHeight, long fallback = 0);
    long nearest() const { return nearest(offset_, margin_, slotHeight_, band_); }
    // Stores the nearest index as the band when it differs (one notification).
    void settleBand();

signals:
    void offsetChanged();
    void bandChanged();

private:
    double offset_ = 0;
    int band_ = 0;
    double slotHeight_ = 1;
    double margin_ = 0;
};

} // namespace korvanta::app
