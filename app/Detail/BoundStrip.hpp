#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include "app/Detail/CarouselSlot.hpp"
#include "app/Detail/CarouselTrack.hpp"
#include "app/Detail/LayerTileModel.hpp"
#include "app/Project/BuildAppearance.hpp"
#include "core/Build/BuildEntry.hpp"

namespace korvanta::app {

class ProjectModel;

// The layer strip bound to the detail carousel: while the layers are shown and no flight runs,
// the tiles of the build whose slot is nearest the centre (one with a hero and at least one
// layer), in the strip's order for the appearance, each picture at the 40-point tile's pixel
// bucket. Its opacity follows every scrolled point (full at rest on the build, gone an eighth of
// a slot away) and it takes clicks only above half of it. The cell below a build whose strip
// shows fades the other way round. A click on a tile opens the lightbox at that layer.
// GUI thread only.
class BoundStrip : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString direction READ direction NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY opacityChanged)
    Q_PROPERTY(bool clickable READ clickable NOTIFY opacityChanged)
    Q_PROPERTY(QObject* tiles READ tilesObject CONSTANT)

public:
    static constexpr double tileSide = 40;
    static constexpr double reach = 8;

    explicit BoundStrip(CarouselTrack& track, QObject* parent = nullptr);

    void setProject(ProjectModel* project);
    // What the detail view shows now: whether the strip may show (live, layers on, no flight),
    // its slots and builds, the build appearance and the screen's scale.
    void update(bool stripShown, std::vector<CarouselSlot> slotList, std::vector<BuildEntry> builds,
                BuildAppearance appearance, double scale);

    // The build the strip shows for the slot at `position`: the first of `builds` with that
    // slot's direction, when it has a hero and a layer; none for the concept slot, a position
    // outside the slots or any other build.
    static const BuildEntry* buildAt(const std::vector<CarouselSlot>& slotList, const std::vector<BuildEntry>& builds,
                                     long position);
    // The tiles of `build` for `appearance` at `scale`.
    static std::vector<LayerTileModel::Row> tilesOf(const BuildEntry& build, BuildAppearance appearance, double scale);

    bool shown() const { return build_.has_value(); }
    QString direction() const { return build_ ? QString::fromStdString(build_->direction) : QString(); }
    double opacity() const { return opacity_; }
    bool clickable() const { return opacity_ > 0.5; }
    LayerTileModel& tiles() { return tiles_; }
    const std::optional<BuildEntry>& build() const { return build_; }

    // A tile was clicked: the lightbox opens on the layer at `position` of the strip's order, in
    // the model's current appearance.
    Q_INVOKABLE void open(int position);
    // The opacity of the carousel cell at `index` for the scroll `offset` while the strip stands
    // at `presence` (0 gone, 1 there; the view animates it as the strip comes and goes): the
    // cell below a build with layers fades out as the carousel comes to rest on that build, as
    // far as the strip is there.
    Q_INVOKABLE double cellOpacity(int index, double offset, double presence) const;
    // {duration (ms), easing} of the strip entering (shown) or leaving.
    Q_INVOKABLE QVariantMap motion(bool shown) const;

signals:
    void changed();
    void opacityChanged();

private:
    QObject* tilesObject() { return &tiles_; }
    void follow();

    CarouselTrack& track_;
    QPointer<ProjectModel> project_;
    LayerTileModel tiles_;
    bool stripShown_ = false;
    std::vector<CarouselSlot> slots_;
    std::vector<BuildEntry> builds_;
    BuildAppearance appearance_ = BuildAppearance::standard;
    double scale_ = 1;
    long position_ = -1;
    bool dirty_ = true;
    std::optional<BuildEntry> build_;
    double opacity_ = 0;
};

} // namespace korvanta::app
