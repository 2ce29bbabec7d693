#pragma once

#include <QStringList>
#include <QVariantList>

#include "app/Requirements/ReportRows.hpp"

namespace korvanta::app {

// The requirements sheet's five rows, one per requirement in the report's order, as the row
// view reads them. GUI thread only.
class RequirementRows : public ReportRows {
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

    QHash<int, QByteArray> roleNames() const override;

private:
    QVariantList values(const agent::RequirementsReport& report, std::size_t row) const override;
};

} // namespace korvanta::app
