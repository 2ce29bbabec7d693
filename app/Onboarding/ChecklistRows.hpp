#pragma once

#include <QVariantList>

#include "app/Requirements/ReportRows.hpp"

namespace korvanta::app {

// The walkthrough checklist's five rows in its own order (the agents first), as the row view
// reads them. GUI thread only.
class ChecklistRows : public ReportRows {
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

    QHash<int, QByteArray> roleNames() const override;

private:
    QVariantList values(const agent::RequirementsReport& report, std::size_t row) const override;
};

} // namespace korvanta::app
