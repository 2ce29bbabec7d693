#pragma once

#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QString>

#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

// The layer strip's tiles as a list model, one row per layer in the strip's order, identified by
// its position: `setRows` changes the rows that differ, inserts or removes at the end, and never
// resets for an update.
class LayerTileModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        // The layer's name as shown (plain text).
        QString name;
        // Its picture for the appearance at the tile's pixel bucket; none shows the bare pattern.
        std::optional<PipelineImageRequest> image;
        bool operator==(const Row&) const = default;
    };

    enum Role {
        NameRole = Qt::UserRole + 1,
        ImageRole,
        HelpRole,
        AccessibleNameRole,
    };

    explicit LayerTileModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<Row> next);
    const std::vector<Row>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

signals:
    void countChanged();

private:
    std::vector<Row> rows_;
};

} // namespace korvanta::app
