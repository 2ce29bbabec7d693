#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "agent/Requirements/RequirementFix.hpp"
#include "app/Banners/RequirementRows.hpp"
#include "app/Requirements/RequirementFixes.hpp"
#include "app/Requirements/RequirementsFollower.hpp"
#include "app/Requirements/RequirementsModel.hpp"

namespace korvanta::app {

// The requirements sheet as its view reads it: the summary line, the five rows and whether a
// check runs, following the requirements model; and what the sheet's buttons do. Links open
// only for http and https addresses; install and update go to the tools model; the image-model
// fix closes the sheet and asks for the settings window's Image Model page. GUI thread only.
class RequirementsSheet : public RequirementsFollower {
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

public:
    explicit RequirementsSheet(QObject* parent = nullptr);

    QString summary() const { return summary_; }
    RequirementRows* rows() { return &rows_; }

    // "Done", Escape: the sheet closes.
    Q_INVOKABLE void done();
    // A button under a row: `fix` is the button's place in that row's list of fixes.
    Q_INVOKABLE void pressFix(int row, int fix);
    // Hands an address to the desktop; QDesktopServices unless a test says otherwise.
    std::function<void(const QUrl&)> openUrl;

signals:
    void summaryChanged();
    // The settings window should come forward on its Image Model page.
    void imageSettingsRequested();

private:
    void reread() override;
    RequirementFixes::Hands hands();

    RequirementRows rows_;
    QString summary_;
};

} // namespace korvanta::app
