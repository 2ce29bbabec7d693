#include "app/Settings/AboutPaneModel.hpp"

#include "app/Settings/GeneralPaneModel.hpp"
#include "app/Tools/ToolsModel.hpp"

namespace korvanta::app {

AboutPaneModel::AboutPaneModel(QObject* parent) : QObject(parent) {}

QObject* AboutPaneModel::toolsObject() const { return tools_.data(); }

void AboutPaneModel::setToolsObject(QObject* tools) { setTools(qobject_cast<ToolsModel*>(tools)); }

void AboutPaneModel::setTools(ToolsModel* tools) {
    if (tools_ == tools) {
        return;
    }
    if (tools_) {
        disconnect(tools_, nullptr, this, nullptr);
    }
    const QString before = commandVersion();
    tools_ = tools;
    if (tools_) {
        connect(tools_, &ToolsModel::statusChanged, this, &AboutPaneModel::commandVersionChanged);
    }
    emit toolsChanged();
    if (commandVersion() != before) {
        emit commandVersionChanged();
    }
}

QString AboutPaneModel::commandVersion() const { return QString::fromStdString(commandVersion(tools_.data())); }

std::string AboutPaneModel::commandVersion(const ToolsModel* tools) {
    if (tools == nullptr) {
        return "korvanta command: not installed";
    }
    const ToolsModel::Status& status = tools->status();
    switch (status.kind) {
    case ToolsModel::Status::Kind::ready:
        return "korvanta command " + status.tools->version.description();
    case ToolsModel::Status::Kind::missing:
        return "korvanta command: not installed";
    case ToolsModel::Status::Kind::locating:
    case ToolsModel::Status::Kind::working:
        break;
    }
    return "korvanta command: checking\u2026";
}

QString AboutPaneModel::versionLine() const { return QString::fromStdString(GeneralPaneModel::version()); }

} // namespace korvanta::app
