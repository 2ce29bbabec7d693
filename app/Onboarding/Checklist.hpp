#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "agent/Requirements/RequirementFix.hpp"
#include "app/Onboarding/ChecklistRows.hpp"
#include "app/Requirements/RequirementsFollower.hpp"

namespace korvanta::app {

class RequirementsModel;

// The walkthrough's requirements page as its view reads it: the checklist's rows, whether a
// check runs and whether something required is missing, following the requirements model; and
// what its buttons do. A row's button opens its page (http and https only) or hands its action
// on: installing and updating the tools go to the tools model, choosing the image model asks for
// the settings window. GUI thread only.
class Checklist : public RequirementsFollower {
    Q_OBJECT
    Q_PROPERTY(bool missingRequired READ missingRequired NOTIFY missingRequiredChanged)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

public:
    explicit Checklist(QObject* parent = nullptr);

    bool missingRequired() const { return missingRequired_; }
    ChecklistRows* rows() { return &rows_; }

    // The page came on screen: a check that uses what is known where it can.
    Q_INVOKABLE void refresh();
    // The button of the row at `row`.
    Q_INVOKABLE void pressButton(int row);

    // Hands an address to the desktop; QDesktopServices unless a test says otherwise.
    std::function<void(const QUrl&)> openUrl;

signals:
    void missingRequiredChanged();
    // The settings window should come forward on its Image Model page.
    void imageSettingsRequested();

private:
    void reread() override;

    ChecklistRows rows_;
    bool missingRequired_ = false;
};

} // namespace korvanta::app
