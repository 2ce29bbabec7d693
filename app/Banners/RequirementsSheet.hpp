#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "agent/Requirements/RequirementFix.hpp"
#include "app/Banners/RequirementRows.hpp"
#include "app/Requirements/RequirementFixes.hpp"
#include "app/Requirements/RequirementsModel.hpp"

namespace korvanta::app {

// The requirements sheet as its view reads it: the summary line, the five rows and whether a
// check runs, following the requirements model; and what the sheet's buttons do. Links open
// only for http and https addresses; install and update go to the tools model; the image-model
// fix closes the sheet and asks for the settings window's Image Model page. GUI thread only.
class RequirementsSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

public:
    explicit RequirementsSheet(QObject* parent = nullptr);

    RequirementsModel* model() const { return model_; }
    void setModel(RequirementsModel* model);
    QString summary() const { return summary_; }
    bool checking() const;
    RequirementRows* rows() { return &rows_; }

    // "Check Again": a forced check, unless one runs.
    Q_INVOKABLE void checkAgain();
    // "Done", Escape: the sheet closes.
    Q_INVOKABLE void done();
    // A button under a row: `fix` is the button's place in that row's list of fixes.
    Q_INVOKABLE void pressFix(int row, int fix);
    // Hands an address to the desktop; QDesktopServices unless a test says otherwise.
    std::function<void(const QUrl&)> openUrl;

signals:
    void modelChanged();
    void summaryChanged();
    void checkingChanged();
    // The settings window should come forward on its Image Model page.
    void imageSettingsRequested();

private:
    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void refresh();
    RequirementFixes::Hands hands();

    QPointer<RequirementsModel> model_;
    RequirementRows rows_;
    QString summary_;
};

} // namespace korvanta::app
