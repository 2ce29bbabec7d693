#include "app/Banners/RequirementRows.hpp"

#include <QVariantMap>

#include "app/Banners/RequirementLook.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

namespace {

constexpr int firstRole = RequirementRows::RequirementRole;
constexpr int lastRole = RequirementRows::ButtonsRole;

QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

// Details carry paths and versions read from the computer: shown as plain text.
QString plain(const std::string& value) { return QString::fromStdString(OutsideText::plain(value)); }

} // namespace

RequirementRows::RequirementRows(QObject* parent) : ReportRows(firstRole, lastRole, parent) { fill(); }

QHash<int, QByteArray> RequirementRows::roleNames() const {
    return {{RequirementRole, "requirement"},
            {TitleRole, "title"},
            {PurposeRole, "purpose"},
            {StateRole, "state"},
            {LabelRole, "label"},
            {DetailRole, "detail"},
            {RequiredRole, "required"},
            {GlyphRole, "glyph"},
            {GlyphColorRole, "glyphColor"},
            {BadgeTextRole, "badgeText"},
            {BadgeFillRole, "badgeFill"},
            {BadgeFillOpacityRole, "badgeFillOpacity"},
            {CommandsRole, "commands"},
            {ButtonsRole, "buttons"}};
}

QVariantList RequirementRows::values(const agent::RequirementsReport& report, std::size_t at) const {
    const agent::Requirement requirement = agent::allRequirements[at];
    const agent::RequirementCheck check = report.check(requirement);
    const bool required = report.isRequired(requirement);
    const auto glyph = RequirementLook::glyph(check.state, required);
    const auto badge = RequirementLook::badge(check.state, required);
    const auto fixes = RequirementLook::fixes(check);
    QStringList commands;
    for (const std::string& command : fixes.commands) {
        commands.append(QString::fromStdString(command));
    }
    QVariantList buttons;
    for (const auto& button : fixes.buttons) {
        buttons.append(QVariantMap{
            {QStringLiteral("title"), plain(button.title)},
            {QStringLiteral("kind"), button.kind == agent::RequirementFix::Kind::action ? QStringLiteral("action")
                                                                                        : QStringLiteral("link")},
            {QStringLiteral("fix"), button.fix},
            {QStringLiteral("primary"), button.primary},
            {QStringLiteral("enabled"), button.enabled}});
    }
    QVariantList row(lastRole - firstRole + 1);
    row[RequirementRole - firstRole] = text(agent::rawValue(requirement));
    row[TitleRole - firstRole] = text(agent::title(requirement));
    row[PurposeRole - firstRole] = text(agent::purpose(requirement));
    row[StateRole - firstRole] = QString::fromStdString(RequirementLook::stateName(check.state));
    row[LabelRole - firstRole] = plain(check.label);
    row[DetailRole - firstRole] = check.detail ? plain(*check.detail) : QString();
    row[RequiredRole - firstRole] = required;
    row[GlyphRole - firstRole] = QString::fromStdString(glyph.symbol);
    row[GlyphColorRole - firstRole] = QString::fromStdString(glyph.color);
    row[BadgeTextRole - firstRole] = QString::fromStdString(badge.text);
    row[BadgeFillRole - firstRole] = QString::fromStdString(badge.fill);
    row[BadgeFillOpacityRole - firstRole] = badge.fillOpacity;
    row[CommandsRole - firstRole] = commands;
    row[ButtonsRole - firstRole] = buttons;
    return row;
}

} // namespace korvanta::app
