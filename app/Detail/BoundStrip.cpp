#include "app/Detail/BoundStrip.hpp"

#include <algorithm>
#include <cmath>

#include "app/Detail/BuildMotion.hpp"
#include "app/Detail/LayerTile.hpp"
#include "app/Detail/ScrollBound.hpp"
#include "app/Project/LayerStrip.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

BoundStrip::BoundStrip(CarouselTrack& track, QObject* parent) : QObject(parent), track_(track) {
    connect(&track_, &CarouselTrack::offsetChanged, this, &BoundStrip::follow);
}

void BoundStrip::setProject(ProjectModel* project) { project_ = project; }

void BoundStrip::update(bool stripShown, std::vector<CarouselSlot> slotList, std::vector<BuildEntry> builds,
                        BuildAppearance appearance, double scale) {
    stripShown_ = stripShown;
    slots_ = std::move(slotList);
    builds_ = std::move(builds);
    appearance_ = appearance;
    scale_ = scale;
    dirty_ = true;
    follow();
}

const BuildEntry* BoundStrip::buildAt(const std::vector<CarouselSlot>& slotList, const std::vector<BuildEntry>& builds,
                                      long position) {
    if (position < 0 || position >= static_cast<long>(slotList.size())) {
        return nullptr;
    }
    const CarouselSlot& slot = slotList[static_cast<std::size_t>(position)];
    if (!slot.isBuild()) {
        return nullptr;
    }
    for (const BuildEntry& build : builds) {
        if (build.direction == slot.direction) {
            return build.hero && !build.layers.empty() ? &build : nullptr;
        }
    }
    return nullptr;
}

std::vector<LayerTileModel::Row> BoundStrip::tilesOf(const BuildEntry& build, BuildAppearance appearance,
                                                     double scale) {
    std::vector<LayerTileModel::Row> rows;
    const int pixels = LayerTile::pixels(tileSide, scale);
    for (const BuildEntry::Layer& layer : LayerStrip::order(build, appearance)) {
        LayerTileModel::Row row;
        row.name = QString::fromStdString(OutsideText::plain(layer.name));
        if (auto file = LayerTile::picture(layer, appearance)) {
            row.image = PipelineImageRequest::thumb(*file, pixels);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void BoundStrip::follow() {
    const long position = track_.nearest();
    if (dirty_ || position != position_) {
        dirty_ = false;
        position_ = position;
        const BuildEntry* build = stripShown_ ? buildAt(slots_, builds_, position) : nullptr;
        std::optional<BuildEntry> next = build ? std::optional<BuildEntry>(*build) : std::nullopt;
        // A strip that goes keeps its tiles while it leaves.
        if (next) {
            tiles_.setRows(tilesOf(*next, appearance_, scale_));
        }
        if (next != build_) {
            const bool another = !next || !build_ || next->direction != build_->direction;
            build_ = std::move(next);
            if (another) {
                emit changed();
            }
        }
    }
    // A strip that goes keeps the opacity it stood at, so the view can fade it out from there
    // (one scrolled away from its build has already faded with the scroll).
    const double opacity = build_ ? ScrollBound{track_.offset(), track_.margin(), track_.slotHeight(), position,
                                                false, reach, true}
                                        .opacity()
                                  : opacity_;
    if (opacity != opacity_) {
        opacity_ = opacity;
        emit opacityChanged();
    }
}

void BoundStrip::open(int position) {
    if (!project_ || !build_ || position < 0 || position >= tiles_.count() || !clickable()) {
        return;
    }
    project_->setLightbox(LayerLightbox{*build_, project_->buildFollower().appearance(), position});
}

double BoundStrip::cellOpacity(int index, double offset, double presence) const {
    const long above = static_cast<long>(index) - 1;
    const bool underBuild = index > 0 && buildAt(slots_, builds_, above) != nullptr;
    const double below = ScrollBound{offset, track_.margin(), track_.slotHeight(), above, true, reach, underBuild}
                             .opacity();
    // A strip on its way in or out covers the cell only as far as it is there.
    const double there = std::isfinite(presence) ? std::clamp(presence, 0.0, 1.0) : 0;
    return 1 - there * (1 - below);
}

QVariantMap BoundStrip::motion(bool shown) const { return BuildMotion::of(shown); }

} // namespace korvanta::app
