#include "app/Onboarding/ChecklistRows.hpp"

#include <QStringList>

#include "app/Banners/RequirementLook.hpp"
#include "app/Onboarding/ChecklistRow.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

namespace {

constexpr int firstRole = ChecklistRows::RequirementRole;
constexpr int lastRole = ChecklistRows::PillFillOpacityRole;

// Labels, briefs and details carry paths and versions read from the computer: plain text.
QString plain(const std::string& value) { return QString::fromStdString(OutsideText::plain(value)); }

} // namespace

ChecklistRows::ChecklistRows(QObject* parent) : ReportRows(firstRole, lastRole, parent) { fill(); }

QHash<int, QByteArray> ChecklistRows::roleNames() const {
    return {{RequirementRole, "requirement"},   {TitleRole, "title"},
            {BriefRole, "brief"},               {DetailRole, "detail"},
            {StateRole, "status"},               {LabelRole, "label"},
            {CommandsRole, "commands"},         {ButtonTitleRole, "buttonTitle"},
            {ButtonFixRole, "buttonFix"},       {ButtonPrimaryRole, "buttonPrimary"},
            {PillTextRole, "pillText"},         {PillColorRole, "pillColor"},
            {PillFillRole, "pillFill"},         {PillFillOpacityRole, "pillFillOpacity"}};
}

QVariantList ChecklistRows::values(const agent::RequirementsReport& report, std::size_t at) const {
    const agent::Requirement requirement = ChecklistRow::order[at];
    const agent::RequirementCheck check = report.check(requirement);
    const bool required = report.isRequired(requirement);
    QStringList commands;
    for (const std::string& command : ChecklistRow::commands(check, required, ChecklistRow::absent(report, requirement))) {
        commands.append(QString::fromStdString(command));
    }
    const auto button = ChecklistRow::button(check, required);
    const auto pill = ChecklistRow::pill(check, required);
    const std::string_view raw = agent::rawValue(requirement);
    QVariantList row(lastRole - firstRole + 1);
    row[RequirementRole - firstRole] = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    row[TitleRole - firstRole] = QString::fromStdString(ChecklistRow::title(requirement));
    row[BriefRole - firstRole] = plain(report.brief(requirement));
    row[DetailRole - firstRole] = check.detail ? plain(*check.detail) : QString();
    row[StateRole - firstRole] = QString::fromStdString(RequirementLook::stateName(check.state));
    row[LabelRole - firstRole] = plain(check.label);
    row[CommandsRole - firstRole] = commands;
    row[ButtonTitleRole - firstRole] = button ? plain(button->title) : QString();
    row[ButtonFixRole - firstRole] = button ? button->fix : -1;
    row[ButtonPrimaryRole - firstRole] = button && button->primary;
    row[PillTextRole - firstRole] = pill ? plain(pill->text) : QString();
    row[PillColorRole - firstRole] = pill ? QString::fromStdString(pill->textColor) : QString();
    row[PillFillRole - firstRole] = pill ? QString::fromStdString(pill->fill) : QString();
    row[PillFillOpacityRole - firstRole] = pill ? pill->fillOpacity : 1.0;
    return row;
}

} // namespace korvanta::app
