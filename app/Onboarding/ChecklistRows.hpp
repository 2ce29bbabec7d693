#pragma once

#include <array>

#include <QAbstractListModel>
#include <QVariantList>

#include "agent/Requirements/RequirementsReport.hpp"

namespace korvanta::app {

// The walkthrough checklist's five rows in its own order (the agents first), as the row view
// reads them. The rows never move: a new report changes the roles that read differently.
// GUI thread only.
class ChecklistRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RequirementRole = Qt::UserRole + 1, // "claude", "codex", "imageModel", ...
        TitleRole,
        BriefRole,
        DetailRole, // empty when there is none
        StateRole,  // "checking", "ready", "notice", "missing"
        LabelRole,
        CommandsRole,
        ButtonTitleRole, // empty: no button
        ButtonFixRole,   // the fix's place in the check's fixes; -1 without a button
        ButtonPrimaryRole,
        PillTextRole, // empty: no pill
        PillColorRole,
        PillFillRole,
        PillFillOpacityRole,
    };

    explicit ChecklistRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes a new report; rows whose values differ say which roles changed.
    void setReport(const agent::RequirementsReport& report);
    const agent::RequirementsReport& report() const { return report_; }

private:
    static QVariantList values(const agent::RequirementsReport& report, agent::Requirement requirement);

    agent::RequirementsReport report_;
    std::array<QVariantList, 5> rows_;
};

} // namespace korvanta::app
