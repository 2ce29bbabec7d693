#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "app/Banners/BannerContent.hpp"

namespace korvanta::app {

// One banner at the top of the main window as its view reads it: whether a panel shows and what
// it holds. A panel that goes away keeps its last content, so the view can let it leave as it
// was. The tools banner and the .gitignore offer each follow their own model. GUI thread only.
class BannerPanel : public QObject {
    Q_OBJECT
    // The window lets the banner show; a hidden banner shows nothing, whatever its model holds.
    Q_PROPERTY(bool hidden READ hidden WRITE setHidden NOTIFY hiddenChanged)
    Q_PROPERTY(bool present READ present NOTIFY presentChanged)
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(bool secondaryText READ secondaryText NOTIFY contentChanged)
    // Empty when there is no button.
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY contentChanged)
    Q_PROPERTY(bool closable READ closable NOTIFY contentChanged)
    Q_PROPERTY(bool hasPill READ hasPill NOTIFY contentChanged)
    Q_PROPERTY(QString pillLabel READ pillLabel NOTIFY contentChanged)
    Q_PROPERTY(bool pillDone READ pillDone NOTIFY contentChanged)
    Q_PROPERTY(double trailingPadding READ trailingPadding NOTIFY contentChanged)
    Q_PROPERTY(QString closeTip READ closeTip NOTIFY contentChanged)
    Q_PROPERTY(QString closeName READ closeName NOTIFY contentChanged)

public:
    explicit BannerPanel(QObject* parent = nullptr);

    bool hidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool present() const { return present_; }
    // The content on show, or the last one shown while the panel leaves.
    const BannerContent& content() const { return content_; }

    QString text() const { return QString::fromStdString(content_.text); }
    bool secondaryText() const { return content_.secondaryText; }
    QString buttonTitle() const { return QString::fromStdString(content_.button.value_or(std::string())); }
    bool closable() const { return content_.closable; }
    bool hasPill() const { return content_.pill.has_value(); }
    QString pillLabel() const { return QString::fromStdString(content_.pill.value_or(std::string())); }
    bool pillDone() const { return content_.pillDone; }
    double trailingPadding() const { return content_.trailingPadding; }
    QString closeTip() const { return QString::fromStdString(content_.closeTip); }
    QString closeName() const { return QString::fromStdString(content_.closeName); }

    // The button and the close button; nothing unless the panel on show offers them.
    Q_INVOKABLE void press();
    Q_INVOKABLE void close();

signals:
    void hiddenChanged();
    void presentChanged();
    void contentChanged();

protected:
    // What the model holds now; nothing when it has no banner.
    virtual std::optional<BannerContent> current() const = 0;
    virtual void pressed() = 0;
    virtual void closed() = 0;
    // Reads the model again; the subclasses call it on every change of their model.
    void refresh();

private:
    bool hidden_ = false;
    bool present_ = false;
    BannerContent content_;
};

} // namespace korvanta::app
