#include "app/Library/IconGridModel.hpp"

#include <algorithm>
#include <unordered_set>

#include "app/Base/Perf.hpp"

namespace korvanta::app {

namespace {

QString kindText(GridCell::Kind kind) {
    switch (kind) {
    case GridCell::Kind::ghost:
        return QStringLiteral("ghost");
    case GridCell::Kind::icon:
        return QStringLiteral("icon");
    case GridCell::Kind::filler:
        return QStringLiteral("filler");
    }
    return {};
}

QString modeText(GridCell::Mode mode) {
    switch (mode) {
    case GridCell::Mode::set:
        return QStringLiteral("set");
    case GridCell::Mode::archived:
        return QStringLiteral("archived");
    case GridCell::Mode::inArchivedSet:
        return QStringLiteral("inArchivedSet");
    }
    return {};
}

} // namespace

int IconGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

QVariant IconGridModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const GridCell& cell = cells_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole:
        return kindText(cell.kind);
    case KeyRole:
        return QString::fromStdString(cell.key);
    case IdRole:
        return QString::fromStdString(cell.id);
    case SetRole:
        return QString::fromStdString(cell.setID);
    case Qt::DisplayRole:
    case TitleRole:
        return QString::fromStdString(cell.title);
    case ImageRole:
        return cell.image ? QVariant::fromValue(*cell.image) : QVariant();
    case AlphaRole:
        return cell.alpha;
    case ModeRole:
        return modeText(cell.mode);
    case BusyRole:
        return cell.busy;
    case CheckedRole:
        return cell.checked;
    case LiftedRole:
        return cell.lifted;
    case FailedRole:
        return cell.failed;
    default:
        return {};
    }
}

QHash<int, QByteArray> IconGridModel::roleNames() const {
    return {{KindRole, "kind"},   {KeyRole, "key"},         {IdRole, "cellID"},         {SetRole, "setID"},
            {TitleRole, "title"}, {ImageRole, "image"},     {AlphaRole, "alpha"},       {ModeRole, "mode"},
            {BusyRole, "busy"},   {CheckedRole, "checked"}, {LiftedRole, "lifted"},   {FailedRole, "failed"}};
}

QList<int> IconGridModel::changedRoles(const GridCell& was, const GridCell& now) {
    QList<int> roles;
    if (was.kind != now.kind) {
        roles << KindRole;
    }
    if (was.id != now.id) {
        roles << IdRole;
    }
    if (was.setID != now.setID) {
        roles << SetRole;
    }
    if (was.title != now.title) {
        roles << TitleRole << Qt::DisplayRole;
    }
    if (was.image != now.image) {
        roles << ImageRole;
    }
    if (was.alpha != now.alpha) {
        roles << AlphaRole;
    }
    if (was.mode != now.mode) {
        roles << ModeRole;
    }
    if (was.busy != now.busy) {
        roles << BusyRole;
    }
    if (was.checked != now.checked) {
        roles << CheckedRole;
    }
    if (was.lifted != now.lifted) {
        roles << LiftedRole;
    }
    if (was.failed != now.failed) {
        roles << FailedRole;
    }
    return roles;
}

void IconGridModel::replace(std::size_t row, GridCell&& cell) {
    const QList<int> roles = changedRoles(cells_[row], cell);
    if (roles.isEmpty()) {
        return;
    }
    cells_[row] = std::move(cell);
    const QModelIndex at = index(static_cast<int>(row));
    // The cell's view takes its new values while the signal is delivered.
    const auto sign = Perf::begin("cellBody");
    emit dataChanged(at, at, roles);
    Perf::end("cellBody", sign);
}

void IconGridModel::setCells(std::vector<GridCell> next) {
    // The same cells in the same order (an icon opened or closed, a check, a busy dot): only
    // what they draw may change, row by row.
    const bool sameKeys = next.size() == cells_.size() &&
                          std::equal(next.begin(), next.end(), cells_.begin(),
                                     [](const GridCell& a, const GridCell& b) { return a.key == b.key; });
    if (sameKeys) {
        for (std::size_t i = 0; i < next.size(); ++i) {
            replace(i, std::move(next[i]));
        }
        return;
    }
    const int before = count();
    // Keys may repeat only by mistake; a repeated key keeps its first cell.
    std::unordered_set<std::string> wanted;
    std::vector<GridCell> unique;
    unique.reserve(next.size());
    for (auto& cell : next) {
        if (wanted.insert(cell.key).second) {
            unique.push_back(std::move(cell));
        }
    }
    // Removals, from the end so that rows keep their numbers, in runs.
    for (int row = count() - 1; row >= 0;) {
        if (wanted.contains(cells_[static_cast<std::size_t>(row)].key)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !wanted.contains(cells_[static_cast<std::size_t>(first - 1)].key)) {
            --first;
        }
        beginRemoveRows({}, first, row);
        cells_.erase(cells_.begin() + first, cells_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Then row by row: the same key stays, a key further down moves up, a new key is inserted.
    for (std::size_t i = 0; i < unique.size(); ++i) {
        GridCell& cell = unique[i];
        const int row = static_cast<int>(i);
        if (i < cells_.size() && cells_[i].key == cell.key) {
            // Stays.
        } else {
            auto found = std::find_if(cells_.begin() + static_cast<std::ptrdiff_t>(std::min(i, cells_.size())),
                                      cells_.end(), [&](const GridCell& c) { return c.key == cell.key; });
            if (found != cells_.end()) {
                const int from = static_cast<int>(found - cells_.begin());
                beginMoveRows({}, from, from, {}, row);
                GridCell moved = std::move(*found);
                cells_.erase(found);
                cells_.insert(cells_.begin() + row, std::move(moved));
                endMoveRows();
            } else {
                beginInsertRows({}, row, row);
                cells_.insert(cells_.begin() + row, cell);
                endInsertRows();
                continue;
            }
        }
        replace(i, std::move(cell));
    }
    if (count() != before) {
        emit countChanged();
    }
}

} // namespace korvanta::app
