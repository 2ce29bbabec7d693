/*
 * Serves the slots to QML by role and brings the shown list up to date in place. Each change to
 * the row order in setRows sits between its begin and end call, so that views and rows_ agree
 * whenever a signal goes out. The key is a slot's identity: it decides whether a row stays, moves
 * or goes, and changedRoles then compares the other fields. A field added to DetailSlot needs a
 * role, a case in data, a name in roleNames and a line in changedRoles, or views miss it or its
 * changes.
 */
#include "app/Detail/DetailSlotModel.hpp"

#include <algorithm>
#include <set>

namespace korvanta::app {

namespace {

// An absent request becomes an invalid QVariant, which QML reads as undefined.
QVariant requestValue(const std::optional<PipelineImageRequest>& request) {
    return request ? QVariant::fromValue(*request) : QVariant();
}

} // namespace

int DetailSlotModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DetailSlotModel::data(const QModelIndex& index, int role) const {
    // Turns away an invalid index, a row out of range and an index with a parent, so that the
    // lookup below stays inside rows_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DetailSlot& slot = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KeyRole:
        return slot.key;
    case ConceptRole:
        return slot.isConcept;
    case DirectionRole:
        return slot.direction;
    case AccessibleNameRole:
        return slot.accessibleName;
    case CaptionRole:
        return slot.caption;
    case BadgeRole:
        return slot.badge;
    case RunningRole:
        return slot.running;
    case HasHeroRole:
        return slot.hasHero;
    case ImageRole:
        return requestValue(slot.image);
    case PlaceholderRole:
        return requestValue(slot.placeholder);
    case HasRendersRole:
        return slot.hasRenders;
    case HasLayersRole:
        return slot.hasLayers;
    case RendersNoteRole:
        return slot.rendersNote;
    default:
        return {};
    }
}

QHash<int, QByteArray> DetailSlotModel::roleNames() const {
    return {{KeyRole, "slotKey"},          {ConceptRole, "concept"},     {DirectionRole, "direction"},
            {AccessibleNameRole, "accessibleName"}, {CaptionRole, "caption"}, {BadgeRole, "badge"},
            {RunningRole, "running"},      {HasHeroRole, "hasHero"},     {ImageRole, "image"},
            {PlaceholderRole, "placeholder"}, {HasRendersRole, "hasRenders"}, {HasLayersRole, "hasLayers"},
            {RendersNoteRole, "rendersNote"}};
}

// Leaves the key out, because setRows compares only slots whose keys already match.
QList<int> DetailSlotModel::changedRoles(const DetailSlot& was, const DetailSlot& now) {
    QList<int> roles;
    auto note = [&roles](bool differs, Role role) {
        if (differs) {
            roles.append(role);
        }
    };
    note(was.isConcept != now.isConcept, ConceptRole);
    note(was.direction != now.direction, DirectionRole);
    note(was.accessibleName != now.accessibleName, AccessibleNameRole);
    note(was.caption != now.caption, CaptionRole);
    note(was.badge != now.badge, BadgeRole);
    note(was.running != now.running, RunningRole);
    note(was.hasHero != now.hasHero, HasHeroRole);
    note(was.image != now.image, ImageRole);
    note(was.placeholder != now.placeholder, PlaceholderRole);
    note(was.hasRenders != now.hasRenders, HasRendersRole);
    note(was.hasLayers != now.hasLayers, HasLayersRole);
    note(was.rendersNote != now.rendersNote, RendersNoteRole);
    return roles;
}

void DetailSlotModel::setRows(std::vector<DetailSlot> next) {
    const int before = count();
    // Removals first, from the end, of keys the new list lacks.
    std::set<QString> kept;
    for (const auto& slot : next) {
        kept.insert(slot.key);
    }
    // Going from the end, an erase shifts only rows already checked, so the row numbers still to
    // come stay right.
    for (int row = count() - 1; row >= 0; --row) {
        if (!kept.contains(rows_[static_cast<std::size_t>(row)].key)) {
            beginRemoveRows({}, row, row);
            rows_.erase(rows_.begin() + row);
            endRemoveRows();
        }
    }
    // Then, place by place: the slot already there, one moved up from further down, or a new one.
    for (std::size_t i = 0; i < next.size(); ++i) {
        const int row = static_cast<int>(i);
        if (i < rows_.size() && rows_[i].key == next[i].key) {
            QList<int> roles = changedRoles(rows_[i], next[i]);
            rows_[i] = next[i];
            // To a view, dataChanged with an empty role list means that all roles changed, so an
            // unchanged slot must send nothing.
            if (!roles.isEmpty()) {
                emit dataChanged(index(row), index(row), roles);
            }
            continue;
        }
        // Places before i are settled, so the search starts at i. This relies on keys being unique
        // within a list.
        auto found = std::find_if(rows_.begin() + static_cast<long>(std::min(i, rows_.size())), rows_.end(),
                                  [&](const DetailSlot& slot) { return slot.key == next[i].key; });
        if (found != rows_.end()) {
            const int from = static_cast<int>(found - rows_.begin());
            // Place i was ruled out above, so `from` is greater than `row`, and Qt accepts the
            // move. With c, a, b shown and c, b, a wanted, b moves from 2 to 1, and a then already
            // stands at 2.
            beginMoveRows({}, from, from, {}, row);
            // Taken out before the erase, which invalidates `found`.
            DetailSlot moving = std::move(*found);
            rows_.erase(found);
            rows_.insert(rows_.begin() + row, std::move(moving));
            endMoveRows();
            QList<int> roles = changedRoles(rows_[i], next[i]);
            rows_[i] = next[i];
            if (!roles.isEmpty()) {
                emit dataChanged(index(row), index(row), roles);
            }
            continue;
        }
        beginInsertRows({}, row, row);
        rows_.insert(rows_.begin() + row, next[i]);
        endInsertRows();
    }
    // Sent once, for the net result: one removal and one insert in the same call leave the count
    // as it was and send nothing.
    if (count() != before) {
        emit countChanged();
    }
}

} // namespace korvanta::app
