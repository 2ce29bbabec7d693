#pragma once

#include <QPointer>
#include <QSortFilterProxyModel>

namespace korvanta::app {

// The rows a transcript shows: the last `limit` rows of its row model, in order. The rows above
// them are left out (`hidden` counts them) until the limit rises ("Show earlier"). A row arriving
// past the limit lets the oldest shown one go; changes are passed on as the rows they touch,
// never as a reset.
class TranscriptWindow : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* source READ sourceModel WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(int hidden READ hidden NOTIFY hiddenChanged)

public:
    explicit TranscriptWindow(QObject* parent = nullptr);

    void setSource(QAbstractItemModel* source);
    int limit() const { return limit_; }
    void setLimit(int limit);
    int hidden() const { return hidden_; }

signals:
    void sourceChanged();
    void limitChanged();
    void hiddenChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // Recounts the hidden rows after the source or the limit changed.
    void recount();

    QPointer<QAbstractItemModel> watched_;
    int limit_ = 300;
    int hidden_ = 0;
};

} // namespace korvanta::app
