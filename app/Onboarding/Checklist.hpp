#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "agent/Requirements/RequirementFix.hpp"
#include "app/Onboarding/ChecklistRows.hpp"

namespace korvanta::app {

class RequirementsModel;

// The walkthrough's requirements page as its view reads it: the checklist's rows, whether a
// check runs and whether something required is missing, following the requirements model; and
// what its buttons do. A row's button opens its page (http and https only) or hands its action
// on: installing and updating the tools go to the tools model, choosing the image model asks for
// the settings window. GUI thread only.
class Checklist : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool missingRequired READ missingRequired NOTIFY missingRequiredChanged)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

public:
    explicit Checklist(QObject* parent = nullptr);

    void setModel(RequirementsModel* model);
    bool checking() const;
    bool missingRequired() const { return missingRequired_; }
    ChecklistRows* rows() { return &rows_; }

    // The page came on screen: a check that uses what is known where it can.
    Q_INVOKABLE void refresh();
    // "Check Again": a forced check of everything, unless one runs.
    Q_INVOKABLE void checkAgain();
    // The button of the row at `row`.
    Q_INVOKABLE void pressButton(int row);

    // Hands an address to the desktop; QDesktopServices unless a test says otherwise.
    std::function<void(const QUrl&)> openUrl;

signals:
    void modelChanged();
    void checkingChanged();
    void missingRequiredChanged();
    // The settings window should come forward on its Image Model page.
    void imageSettingsRequested();

private:
    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void update();

    QPointer<RequirementsModel> model_;
    ChecklistRows rows_;
    bool missingRequired_ = false;
};

} // namespace korvanta::app
