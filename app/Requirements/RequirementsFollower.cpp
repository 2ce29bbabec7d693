#include "app/Requirements/RequirementsFollower.hpp"

#include "app/Requirements/RequirementsModel.hpp"

namespace korvanta::app {

QObject* RequirementsFollower::modelObject() const { return model_; }

void RequirementsFollower::setModelObject(QObject* model) { setModel(qobject_cast<RequirementsModel*>(model)); }

void RequirementsFollower::setModel(RequirementsModel* model) {
    if (model_ == model) {
        return;
    }
    if (model_) {
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    if (model_) {
        connect(model_, &RequirementsModel::reportChanged, this, &RequirementsFollower::reread);
        connect(model_, &RequirementsModel::checked, this, &RequirementsFollower::reread);
        connect(model_, &RequirementsModel::checkingChanged, this, &RequirementsFollower::checkingChanged);
    }
    emit modelChanged();
    emit checkingChanged();
    if (model_) {
        reread();
    }
}

bool RequirementsFollower::checking() const { return model_ && model_->checking(); }

void RequirementsFollower::checkAgain() {
    if (model_ && !model_->checking()) {
        model_->checkAgain();
    }
}

} // namespace korvanta::app
