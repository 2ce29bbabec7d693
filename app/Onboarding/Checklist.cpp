#include "app/Onboarding/Checklist.hpp"

#include <QDesktopServices>

#include "app/Banners/RequirementsSheet.hpp"
#include "app/Onboarding/ChecklistRow.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "app/Tools/ToolsModel.hpp"

namespace korvanta::app {

Checklist::Checklist(QObject* parent) : QObject(parent) {}

QObject* Checklist::modelObject() const { return model_; }

void Checklist::setModelObject(QObject* model) { setModel(qobject_cast<RequirementsModel*>(model)); }

void Checklist::setModel(RequirementsModel* model) {
    if (model_ == model) {
        return;
    }
    if (model_) {
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    if (model_) {
        connect(model_, &RequirementsModel::reportChanged, this, &Checklist::update);
        connect(model_, &RequirementsModel::checked, this, &Checklist::update);
        connect(model_, &RequirementsModel::checkingChanged, this, &Checklist::checkingChanged);
    }
    emit modelChanged();
    emit checkingChanged();
    update();
}

bool Checklist::checking() const { return model_ && model_->checking(); }

void Checklist::update() {
    if (!model_) {
        return;
    }
    rows_.setReport(model_->report());
    const bool missing = rows_.report().missingRequired();
    if (missing != missingRequired_) {
        missingRequired_ = missing;
        emit missingRequiredChanged();
    }
}

void Checklist::refresh() {
    if (model_) {
        model_->refresh();
    }
}

void Checklist::checkAgain() {
    if (model_ && !model_->checking()) {
        model_->checkAgain();
    }
}

void Checklist::pressButton(int row) {
    if (!model_ || row < 0 || row >= static_cast<int>(ChecklistRow::order.size())) {
        return;
    }
    // The report on show: the row the user sees is the one acted on.
    const agent::RequirementsReport& report = rows_.report();
    const agent::Requirement requirement = ChecklistRow::order[static_cast<std::size_t>(row)];
    const agent::RequirementCheck check = report.check(requirement);
    const auto button = ChecklistRow::button(check, report.isRequired(requirement));
    if (!button) {
        return;
    }
    const agent::RequirementFix& fix = check.fixes[static_cast<std::size_t>(button->fix)];
    if (fix.kind == agent::RequirementFix::Kind::link) {
        const QUrl url(QString::fromStdString(fix.url), QUrl::StrictMode);
        if (!RequirementsSheet::opensLink(url)) {
            return;
        }
        if (openUrl) {
            openUrl(url);
        } else {
            QDesktopServices::openUrl(url);
        }
        return;
    }
    if (fix.kind == agent::RequirementFix::Kind::action && check.state != agent::RequirementCheck::State::checking) {
        perform(fix.action);
    }
}

void Checklist::perform(agent::RequirementAction action) {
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
        emit imageSettingsRequested();
        return;
    }
}

} // namespace korvanta::app
