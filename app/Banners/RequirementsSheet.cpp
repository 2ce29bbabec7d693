#include "app/Banners/RequirementsSheet.hpp"

#include "app/Banners/RequirementLook.hpp"
#include "app/Requirements/RequirementsModel.hpp"

namespace korvanta::app {

RequirementsSheet::RequirementsSheet(QObject* parent) : RequirementsFollower(parent) {
    summary_ = QString::fromStdString(RequirementLook::summary(rows_.report()));
}

void RequirementsSheet::reread() {
    rows_.setReport(model_->report());
    QString summary = QString::fromStdString(RequirementLook::summary(rows_.report()));
    if (summary != summary_) {
        summary_ = summary;
        emit summaryChanged();
    }
}

void RequirementsSheet::done() {
    if (model_) {
        model_->setShown(false);
    }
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
    RequirementFixes::press(*model_, check, check.fixes[static_cast<std::size_t>(fix)], hands());
}

RequirementFixes::Hands RequirementsSheet::hands() {
    return {openUrl, [this] {
                // The sheet closes for the settings window.
                model_->setShown(false);
                emit imageSettingsRequested();
            }};
}

} // namespace korvanta::app
