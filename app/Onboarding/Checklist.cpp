#include "app/Onboarding/Checklist.hpp"

#include "app/Onboarding/ChecklistRow.hpp"
#include "app/Requirements/RequirementFixes.hpp"
#include "app/Requirements/RequirementsModel.hpp"

namespace korvanta::app {

Checklist::Checklist(QObject* parent) : RequirementsFollower(parent) {}

void Checklist::reread() {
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
