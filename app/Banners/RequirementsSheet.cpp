#include "app/Banners/RequirementsSheet.hpp"

#include "app/Banners/RequirementLook.hpp"
#include "app/Requirements/RequirementsModel.hpp"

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
