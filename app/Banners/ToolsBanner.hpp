#pragma once

#include <QPointer>

#include "app/Banners/BannerPanel.hpp"

namespace korvanta::app {

class ToolsModel;

// The tools banner: the tools model's banner about the korvanta tool or a render limit. Its
// button carries out the prompt's action; its close button hides the prompt until the next
// launch (running, finished and working states cannot be closed). GUI thread only.
class ToolsBanner : public BannerPanel {
    Q_OBJECT
    Q_PROPERTY(QObject* tools READ toolsObject WRITE setToolsObject NOTIFY toolsChanged)

public:
    explicit ToolsBanner(QObject* parent = nullptr);

    ToolsModel* tools() const { return tools_; }
    void setTools(ToolsModel* tools);

signals:
    void toolsChanged();

protected:
    std::optional<BannerContent> current() const override;
    void pressed() override;
    void closed() override;

private:
    QObject* toolsObject() const;
    void setToolsObject(QObject* tools);

    QPointer<ToolsModel> tools_;
};

} // namespace korvanta::app
