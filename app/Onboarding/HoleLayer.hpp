#pragma once

#include <vector>

#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>

namespace korvanta::app {

// The mask that cuts the walkthrough's backdrop out under marked page elements: opaque white
// with a rounded hole under each registered element, as open as the element is shown (its
// opacity and its parents' up to `root`), so a hole opens and closes with its element's
// entrance and its page's fade. Follows the elements every frame; draws again only when a hole
// moved or changed. GUI thread only.
class HoleLayer : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* root READ root WRITE setRoot NOTIFY rootChanged)
    Q_PROPERTY(int count READ count NOTIFY holesChanged)

public:
    struct Hole {
        QRectF rect;
        double radius = 0;
        double opacity = 0;
        friend bool operator==(const Hole&, const Hole&) = default;
    };

    explicit HoleLayer(QQuickItem* parent = nullptr);

    QQuickItem* root() const { return root_; }
    void setRoot(QQuickItem* root);
    int count() const { return static_cast<int>(holes_.size()); }
    const std::vector<Hole>& holes() const { return holes_; }

    // An element to cut out, with its corner radius; once per element. A deleted element's hole
    // goes by itself.
    Q_INVOKABLE void add(QQuickItem* item, double radius);
    Q_INVOKABLE void remove(QQuickItem* item);

    void paint(QPainter* painter) override;
    // Reads the elements' places and opacities again.
    void follow();

signals:
    void rootChanged();
    void holesChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    struct Source {
        QPointer<QQuickItem> item;
        double radius = 0;
    };
    double shownOpacity(QQuickItem* item) const;

    QPointer<QQuickItem> root_;
    std::vector<Source> sources_;
    std::vector<Hole> holes_;
    QMetaObject::Connection frames_;
};

} // namespace korvanta::app
