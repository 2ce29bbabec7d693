#pragma once

#include <QObject>
#include <QPointer>

#include "app/Requirements/RequirementsModel.hpp"

namespace korvanta::app {

// What the requirements views' objects share: the requirements model they follow (`model`),
// whether a check runs, "Check Again", and a fresh read of the report whenever it changes or a
// check ends (a finished check reads everything again, the live parts included). GUI thread only.
class RequirementsFollower : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    RequirementsModel* model() const { return model_; }
    void setModel(RequirementsModel* model);
    bool checking() const;

    // "Check Again": a forced check of everything, unless one runs.
    Q_INVOKABLE void checkAgain();

signals:
    void modelChanged();
    void checkingChanged();

protected:
    explicit RequirementsFollower(QObject* parent) : QObject(parent) {}
    // The model's report changed, a check ended or another model came: read the report again.
    // Called only with a model.
    virtual void reread() = 0;

    QPointer<RequirementsModel> model_;

private:
    QObject* modelObject() const;
    void setModelObject(QObject* model);
};

} // namespace korvanta::app
