#include "app/Banners/RequirementsSheet.hpp"

#include <QDesktopServices>

#include "app/Banners/RequirementLook.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "app/Tools/ToolsModel.hpp"

namespace korvanta::app {

RequirementsSheet::RequirementsSheet(QObject* parent) : QObject(parent) {
    summary_ = QString::fromStdString(RequirementLook::summary(rows_.report()));
}

QObject* RequirementsSheet::modelObject() const { return model_; }

void RequirementsSheet::setModelObject(QObject* model) { setModel(qobject_cast<RequirementsModel*>(model)); }

void RequirementsSheet::setModel(RequirementsModel* model) {
    if (model_ == model) {
        return;
    }
    if (model_) {
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    if (model_) {
        connect(model_, &RequirementsModel::reportChanged, this, &RequirementsSheet::refresh);
        // A finished check reads everything again, the live parts included.
        connect(model_, &RequirementsModel::checked, this, &RequirementsSheet::refresh);
        connect(model_, &RequirementsModel::checkingChanged, this, &RequirementsSheet::checkingChanged);
    }
    emit modelChanged();
    emit checkingChanged();
    refresh();
}

bool RequirementsSheet::checking() const { return model_ && model_->checking(); }

void RequirementsSheet::refresh() {
    if (!model_) {
        return;
    }
    rows_.setReport(model_->report());
    QString summary = QString::fromStdString(RequirementLook::summary(rows_.report()));
    if (summary != summary_) {
        summary_ = summary;
        emit summaryChanged();
    }
}

void RequirementsSheet::checkAgain() {
    if (model_ && !model_->checking()) {
        model_->checkAgain();
    }
}

void RequirementsSheet::done() {
    if (model_) {
        model_->setShown(false);
    }
}

bool RequirementsSheet::opensLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

void RequirementsSheet::pressFix(int row, int fix) {
    if (!model_ || row < 0 || row >= static_cast<int>(agent::allRequirements.size())) {
        return;
    }
    // The report on show: the row the user sees is the one acted on.
    const agent::RequirementCheck check = rows_.report().check(agent::allRequirements[static_cast<std::size_t>(row)]);
    if (fix < 0 || fix >= static_cast<int>(check.fixes.size())) {
        return;
    }
    const agent::RequirementFix& chosen = check.fixes[static_cast<std::size_t>(fix)];
    switch (chosen.kind) {
    case agent::RequirementFix::Kind::command:
        return;
    case agent::RequirementFix::Kind::link: {
        const QUrl url(QString::fromStdString(chosen.url), QUrl::StrictMode);
        if (!opensLink(url)) {
            return;
        }
        if (openUrl) {
            openUrl(url);
        } else {
            QDesktopServices::openUrl(url);
        }
        return;
    }
    case agent::RequirementFix::Kind::action:
        if (check.state != agent::RequirementCheck::State::checking) {
            perform(chosen.action);
        }
        return;
    }
}

void RequirementsSheet::perform(agent::RequirementAction action) {
    if (!model_) {
        return;
    }
    switch (action) {
    case agent::RequirementAction::installTools:
        model_->tools().perform(ToolsModel::Action::install());
        return;
    case agent::RequirementAction::updateTools:
        model_->tools().perform(ToolsModel::Action::update());
        return;
    case agent::RequirementAction::openImageSettings:
        model_->setShown(false);
        emit imageSettingsRequested();
        return;
    }
}

} // namespace korvanta::app
