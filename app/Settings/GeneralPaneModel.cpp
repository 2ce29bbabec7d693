/*
 * Holds one page's view of the skill install and hands the work to the tools model. Setting the
 * tools connects to their install signals and reads the skill state. A started or already running
 * install sets awaiting_; finished() clears it, keeps the message and reads the state again.
 */
#include "app/Settings/GeneralPaneModel.hpp"

#include "app/Base/BuildNumber.hpp"
#include "app/Tools/ToolsModel.hpp"

#ifndef KORVANTA_VERSION
// Lets the code build without a version define; version() then shows "?" in that place.
#define KORVANTA_VERSION ""
#endif

namespace korvanta::app {

namespace {
const std::string notInstalled = "korvanta is not installed.";
}

GeneralPaneModel::GeneralPaneModel(QObject* parent) : QObject(parent) {}

QObject* GeneralPaneModel::toolsObject() const { return tools_.data(); }

void GeneralPaneModel::setToolsObject(QObject* tools) { setTools(qobject_cast<ToolsModel*>(tools)); }

void GeneralPaneModel::setTools(ToolsModel* tools) {
    // toolsGiven_ tells a first call from a repeat: a first null equals the initial tools_ and
    // would otherwise return without either signal.
    if (toolsGiven_ && tools_ == tools) {
        return;
    }
    if (tools_) {
        disconnect(tools_, nullptr, this, nullptr);
    }
    toolsGiven_ = true;
    tools_ = tools;
    if (tools_) {
        connect(tools_, &ToolsModel::skillInstallingChanged, this, [this] {
            if (tools_ && tools_->skillInstalling()) {
                awaiting_ = true;
            }
            emit changed();
        });
        connect(tools_, &ToolsModel::skillInstallFinished, this,
                [this](const QString& message) { finished(message.toStdString()); });
        // An install begun before this page was shown has already sent its start signal, so its
        // state is read here.
        awaiting_ = tools_->skillInstalling();
    }
    emit toolsChanged();
    emit changed();
    readState();
}

void GeneralPaneModel::readState() {
    if (!tools_) {
        // A state read from an earlier tools model must not stay on the page once there is none.
        if (skillState_) {
            skillState_.reset();
            emit changed();
        }
        return;
    }
    QPointer<GeneralPaneModel> self(this);
    tools_->skillState([self](std::optional<SkillState> state) {
        if (!self) {
            return;
        }
        self->skillState_ = std::move(state);
        emit self->changed();
    });
}

bool GeneralPaneModel::installing() const { return tools_ && tools_->skillInstalling(); }

QString GeneralPaneModel::detail() const {
    if (skillResult_) {
        return QString::fromStdString(*skillResult_);
    }
    if (skillState_) {
        return QString::fromStdString(skillState_->detail());
    }
    return QString::fromUtf8(defaultDetail);
}

QString GeneralPaneModel::buttonTitle() const {
    if (installing()) {
        return QStringLiteral("Installing\u2026");
    }
    if (skillState_ && skillState_->isCurrent()) {
        return QStringLiteral("Reinstall");
    }
    return QStringLiteral("Install");
}

void GeneralPaneModel::install() {
    if (installing()) {
        return;
    }
    if (!tools_) {
        finished(notInstalled);
        return;
    }
    // Set before the call, so that finished() accepts the message even if it arrives while
    // installSkill is still running.
    awaiting_ = true;
    QPointer<GeneralPaneModel> self(this);
    tools_->installSkill([self](const std::string& message) {
        if (self) {
            self->finished(message);
        }
    });
}

// An install begun here can report twice, by callback and by signal: the first clears awaiting_
// and the second returns early. Without tools the test is passed over, because install() reports
// "not installed" without setting awaiting_.
void GeneralPaneModel::finished(const std::string& message) {
    // The message reaches a showing once, whether through its own request or the model's signal.
    if (!awaiting_ && tools_) {
        return;
    }
    awaiting_ = false;
    skillResult_ = message;
    emit changed();
    readState();
}

std::string GeneralPaneModel::version(const std::string& shortVersion, const std::string& build) {
    return "Version " + (shortVersion.empty() ? std::string("?") : shortVersion) + " (" +
           (build.empty() ? std::string("?") : build) + ")";
}

std::string GeneralPaneModel::version() { return version(KORVANTA_VERSION, BuildNumber::text()); }

} // namespace korvanta::app
