/*
 * Turns a menu plan into menu rows in a fixed order: the stale current id, the recommended models,
 * then the rest. ImageModelMenuPlan decides the grouping; add() maps its parts to sections, plain
 * rows or submenus, and rows() builds the items. Each row holds its own copy of the pick callback
 * and of its model id, so it needs neither the plan nor the options after add() returns.
 */
#include "app/Settings/ImageModelMenu.hpp"

#include "agent/ImageChoice/ImageModelMenuPlan.hpp"
#include "agent/ImageChoice/ImageModelTexts.hpp"
#include "app/Look/MenuContent.hpp"

namespace korvanta::app {

namespace {

using agent::ImageModelTexts;

QString text(const std::string& value) { return QString::fromStdString(value); }

std::vector<ActionMenuItem> rows(const std::vector<ImageModelOption>& options, bool shortNames,
                                 const std::optional<std::string>& current, const ImageModelMenu::Pick& pick) {
    std::vector<ActionMenuItem> items;
    for (const auto& option : options) {
        ActionMenuItem item = ActionMenuItem::item(
            text(shortNames ? ImageModelTexts::shortName(option) : option.name),
            [pick, id = option.id] { pick(id); });
        item.subtitle = text(ImageModelTexts::menuSubtitle(option));
        // Without a current id the && gives false and no row is checked.
        item.checked = current && option.id == *current;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

void ImageModelMenu::add(MenuContent& menu, const std::vector<ImageModelOption>& options,
                         const std::optional<std::string>& current, Pick pick) {
    const agent::ImageModelMenuPlan plan(options, current);
    if (plan.stale) {
        // The list has no option for this id, so the id itself serves as the title.
        ActionMenuItem item = ActionMenuItem::item(text(*plan.stale), [pick, id = *plan.stale] { pick(id); });
        item.checked = true;
        menu.addSection(std::nullopt, {std::move(item)});
    }
    if (!plan.recommended.empty()) {
        menu.addSection(QStringLiteral("Recommended"), rows(plan.recommended, false, current, pick));
        // The empty, untitled section ends the "Recommended" one before the remaining rows are
        // added.
        menu.addSection(std::nullopt, {});
    }
    if (plan.rest.kind == agent::ImageModelMenuPlan::Rest::Kind::flat) {
        auto items = rows(plan.rest.options, false, current, pick);
        if (!items.empty()) {
            menu.append(std::move(items));
        }
        return;
    }
    for (const auto& group : plan.rest.groups) {
        // Options without a maker have no parent row to go under, so they stand in the menu itself
        // with their full names.
        if (!group.maker) {
            menu.append(rows(group.options, false, current, pick));
            continue;
        }
        // The parent is given the current id, so its row can carry a check while the submenu is
        // closed.
        const agent::MenuParent parent = group.parent(current);
        MenuParent look{text(parent.title), parent.subtitle ? std::optional<QString>(text(*parent.subtitle)) : std::nullopt,
                        parent.checked};
        menu.addSubmenu(look, rows(group.options, true, current, pick));
    }
}

} // namespace korvanta::app
