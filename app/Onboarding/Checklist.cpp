#include "app/Onboarding/Checklist.hpp"

#include "app/Onboarding/ChecklistRow.hpp"
#include "app/Requirements/RequirementFixes.hpp"
#include "app/Requirements/RequirementsModel.hpp"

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
    RequirementFixes::press(*model_, check, check.fixes[static_cast<std::size_t>(button->fix)],
                            {openUrl, [this] { emit imageSettingsRequested(); }});
}

} // namespace korvanta::app
