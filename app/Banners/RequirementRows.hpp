#pragma once

#include <array>

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>

#include "agent/Requirements/RequirementsReport.hpp"

namespace korvanta::app {

// The requirements sheet's five rows, one per requirement in the report's order, as the row
// view reads them. The rows never move: a new report changes the roles that read differently.
// GUI thread only.
class RequirementRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RequirementRole = Qt::UserRole + 1, // "imageModel", "tools", ...
        TitleRole,
        PurposeRole,
        StateRole, // "checking", "ready", "notice", "missing"
        LabelRole,
        DetailRole, // empty when there is none
        RequiredRole,
        GlyphRole,      // a symbol name; empty: the activity indicator
        GlyphColorRole, // a colour token
        BadgeTextRole,  // a colour token
        BadgeFillRole,  // a colour token
        BadgeFillOpacityRole,
        CommandsRole, // the commands to copy
        ButtonsRole,  // [{title, kind: "link"|"action", fix, primary, enabled}]
    };

    explicit RequirementRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes a new report; rows whose values differ say which roles changed.
    void setReport(const agent::RequirementsReport& report);
    const agent::RequirementsReport& report() const { return report_; }

private:
    // Every role's value of one row under a report.
    static QVariantList values(const agent::RequirementsReport& report, agent::Requirement requirement);

    agent::RequirementsReport report_;
    std::array<QVariantList, 5> rows_;
};

} // namespace korvanta::app
