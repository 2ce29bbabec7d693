#pragma once

#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

namespace korvanta::app {

class ToolsModel;

// What the About page of the settings window shows of the application and the korvanta tool:
// the version line and the tool's line, which follows the tools model's status while the page
// is shown. GUI thread only.
class AboutPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* tools READ toolsObject WRITE setToolsObject NOTIFY toolsChanged)
    Q_PROPERTY(QString commandVersion READ commandVersion NOTIFY commandVersionChanged)
    Q_PROPERTY(QString version READ versionLine CONSTANT)

public:
    explicit AboutPaneModel(QObject* parent = nullptr);

    void setTools(ToolsModel* tools);
    QObject* toolsObject() const;
    void setToolsObject(QObject* tools);

    // "korvanta command 0.8.9", "korvanta command: not installed" or "korvanta command: checking…".
    // Without a tools model there is no tool.
    QString commandVersion() const;
    static std::string commandVersion(const ToolsModel* tools);

signals:
    void toolsChanged();
    void commandVersionChanged();

private:
    QString versionLine() const;

    QPointer<ToolsModel> tools_;
};

} // namespace korvanta::app
