#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

// The layer lightbox as the window draws it: the shown layer of the project's lightbox (in the
// order of the lightbox's own appearance, its picture in the project's current appearance), its
// name, "N of M", which steps are possible, and the card's side for the space it is given. A
// lightbox whose position lies outside its layers shows no card but stays open. Once closed it
// keeps the layer it showed, so the card leaves with it. GUI thread only.
class LayerLightboxView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY changed)
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(bool hasLayer READ hasLayer NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString position READ position NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
    Q_PROPERTY(double side READ side NOTIFY changed)
    Q_PROPERTY(QVariant image READ image NOTIFY changed)

public:
    explicit LayerLightboxView(QObject* parent = nullptr);

    void setProject(ProjectModel* project);
    double width() const { return width_; }
    void setWidth(double width);
    double height() const { return height_; }
    void setHeight(double height);
    double scale() const { return scale_; }
    void setScale(double scale);

    bool open() const { return open_; }
    bool hasLayer() const { return hasLayer_; }
    QString name() const { return name_; }
    QString position() const { return position_; }
    bool canPrevious() const { return canPrevious_; }
    bool canNext() const { return canNext_; }
    double side() const { return side_; }
    QVariant image() const { return image_; }

    Q_INVOKABLE void step(int by);
    Q_INVOKABLE void close();
    // {duration (ms), easing} of the lightbox opening (open) or closing.
    Q_INVOKABLE QVariantMap motion(bool open) const;

signals:
    void projectChanged();
    void changed();

private:
    QObject* projectObject() const { return project_; }
    void setProjectObject(QObject* project);
    void refresh();

    QPointer<ProjectModel> project_;
    std::vector<QMetaObject::Connection> connections_;
    double width_ = 0;
    double height_ = 0;
    double scale_ = 1;
    bool open_ = false;
    bool hasLayer_ = false;
    QString name_;
    QString position_;
    bool canPrevious_ = false;
    bool canNext_ = false;
    double side_ = 160;
    QVariant image_;
};

} // namespace korvanta::app
