#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

namespace korvanta::app {

class ProjectModel;

// The Arrange panel's cell-size slider: the size it shows (the live drag value, else the stored
// grid size), its fill and label, and what a drag, its end and the assistive steps write. A drag
// writes only the project's live size; the stored size (and its setting) is written once, when
// the drag ends. GUI thread only.
class SizeSlider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(double trackWidth READ trackWidth WRITE setTrackWidth NOTIFY changed)
    Q_PROPERTY(double value READ value NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)
    Q_PROPERTY(double fillWidth READ fillWidth NOTIFY changed)
    // The label is white over the fill, else the tertiary text colour.
    Q_PROPERTY(bool brightText READ brightText NOTIFY changed)

public:
    static constexpr double smallest = 0.5;
    static constexpr double largest = 2.0;
    static constexpr double minimumFill = 12;

    explicit SizeSlider(QObject* parent = nullptr);

    // The size for a pointer at `x` on a track `width` wide: 0.5 left of the track, else the
    // track's share mapped onto 0.5…2.0 and snapped to steps of 0.05.
    static double snapped(double x, double width);
    // One assistive step (+1 or -1) from a stored size: 0.1 further, snapped, held to 0.5…2.0.
    static double stepped(double size, int direction);
    // The size as a whole percentage, halves away from zero.
    static long percentOf(double size);
    // The filled share of the track, 0 at 0.5 and 1 at 2.0.
    static double fraction(double size);
    static double fillWidthOf(double size, double width);
    static bool brightAt(double size) { return fraction(size) > 0.66; }

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    double trackWidth() const { return width_; }
    void setTrackWidth(double width);
    double value() const;
    QString text() const;
    QString accessibleValue() const;
    double fillWidth() const { return fillWidthOf(value(), width_); }
    bool brightText() const { return brightAt(value()); }

    // A press or a pointer move of a drag at `x` on the track.
    Q_INVOKABLE void drag(double x);
    // The drag ends at `x`: the size is stored and the live value goes.
    Q_INVOKABLE void release(double x);
    Q_INVOKABLE void increment();
    Q_INVOKABLE void decrement();

signals:
    void projectChanged();
    void changed();

private:
    QObject* projectObject() const;
    void setProjectObject(QObject* project);

    QPointer<ProjectModel> project_;
    double width_ = 120;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace korvanta::app
