#pragma once

#include <QObject>

namespace korvanta::app {

// The soft top and bottom edges of a scrolling area: where content runs on past an edge, it
// fades out over `reach` points at that edge, the fade growing with how far the content runs
// on (full once it runs on by `reach` or more). The view draws it as a vertical gradient mask
// whose stops are `topStop` and `bottomStop` (fractions of the area's height, where the fades
// end) and whose edge opacities are `1 - top` and `1 - bottom`.
class EdgeFade : public QObject {
    Q_OBJECT
    Q_PROPERTY(double contentY READ contentY WRITE setContentY NOTIFY changed)
    Q_PROPERTY(double contentHeight READ contentHeight WRITE setContentHeight NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(double reach READ reach WRITE setReach NOTIFY changed)
    Q_PROPERTY(double top READ top NOTIFY changed)
    Q_PROPERTY(double bottom READ bottom NOTIFY changed)
    Q_PROPERTY(double topStop READ topStop NOTIFY changed)
    Q_PROPERTY(double bottomStop READ bottomStop NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)

public:
    static constexpr double defaultReach = 24;

    // How strongly each edge fades (0 none, 1 full) and where the fades end.
    struct Edges {
        double top = 0;
        double bottom = 0;
        double topStop = 0;
        double bottomStop = 1;
    };
    // The edges of an area `height` high showing content `contentHeight` high scrolled to
    // `contentY`. Anything not finite or not positive where it must be gives no fade.
    static Edges of(double contentY, double contentHeight, double height, double reach = defaultReach);

    explicit EdgeFade(QObject* parent = nullptr) : QObject(parent) {}

    double contentY() const { return contentY_; }
    void setContentY(double value) { set(contentY_, value); }
    double contentHeight() const { return contentHeight_; }
    void setContentHeight(double value) { set(contentHeight_, value); }
    double height() const { return height_; }
    void setHeight(double value) { set(height_, value); }
    double reach() const { return reach_; }
    void setReach(double value) { set(reach_, value); }

    double top() const { return edges_.top; }
    double bottom() const { return edges_.bottom; }
    double topStop() const { return edges_.topStop; }
    double bottomStop() const { return edges_.bottomStop; }
    // Whether either edge fades at all (the view masks only then).
    bool active() const { return edges_.top > 0 || edges_.bottom > 0; }

signals:
    void changed();

private:
    void set(double& field, double value);

    double contentY_ = 0;
    double contentHeight_ = 0;
    double height_ = 0;
    double reach_ = defaultReach;
    Edges edges_;
};

} // namespace korvanta::app
