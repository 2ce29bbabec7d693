/*
 * Checks a menu's flat list of entries: how sections and submenus are appended, how one row is
 * updated from a MenuParent, which rows run their closure and which row the keyboard starts on.
 * Separators and headers take rows of their own, so the row numbers given to apply and trigger
 * count them too. Layouts are compared as text, signals through spies.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/Look/MenuContent.hpp"

using korvanta::app::ActionMenuItem;
using korvanta::app::MenuContent;
using korvanta::app::MenuParent;
using Kind = ActionMenuItem::Kind;

namespace {

// Flattens a menu to one string, so a whole layout fits in a single comparison. A kind other than
// separator or header shows as its bare title. A space follows each entry, the last one too, so
// expected strings end in a space.
std::string shape(const MenuContent& menu) {
    std::string text;
    for (const auto& entry : menu.entries()) {
        text += entry.kind == Kind::Separator ? "-" : entry.kind == Kind::Header ? "[" + entry.title.toStdString() + "]"
                                                                                 : entry.title.toStdString();
        text += ' ';
    }
    return text;
}

} // namespace

TEST(MenuContentTest, SectionsAddSeparatorsAndHeadersByTheRules) {
    struct Step {
        std::optional<QString> title;
        std::vector<QString> items;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string shape;
    };
    // In the last case the untitled, empty second section adds a separator and nothing else. The
    // third section then finds a separator at the end and adds just its header, giving "a - [Y] b
    // " with one dash.
    const Case cases[] = {
        {"first section: no separator", {{std::nullopt, {"a"}}}, "a "},
        {"titled first section", {{QString("Maker"), {"a"}}}, "[Maker] a "},
        {"second section: separator then header", {{std::nullopt, {"a"}}, {QString("Maker"), {"b", "c"}}},
         "a - [Maker] b c "},
        {"untitled second section: no header", {{QString("X"), {"a"}}, {std::nullopt, {"b"}}}, "[X] a - b "},
        {"empty items still add separator and header", {{std::nullopt, {"a"}}, {QString("Empty"), {}}},
         "a - [Empty] "},
        {"after a separator: none more", {{std::nullopt, {"a"}}, {std::nullopt, {}}, {QString("Y"), {"b"}}},
         "a - [Y] b "},
    };
    for (const auto& c : cases) {
        MenuContent menu;
        for (const auto& step : c.steps) {
            std::vector<ActionMenuItem> items;
            for (const auto& title : step.items) {
                items.push_back(ActionMenuItem::item(title, nullptr));
            }
            menu.addSection(step.title, std::move(items));
        }
        EXPECT_EQ(shape(menu), c.shape) << c.what;
        EXPECT_EQ(menu.rowCount(), static_cast<int>(menu.entries().size()));
    }
}

TEST(MenuContentTest, ApplyTouchesOnlyWhatDiffers) {
    MenuContent menu;
    ActionMenuItem maker = ActionMenuItem::item("OpenAI", nullptr);
    menu.addSection(std::nullopt, {maker});
    // Attached after the section is added, so the count covers apply alone.
    QSignalSpy changed(&menu, &MenuContent::dataChanged);

    EXPECT_FALSE(menu.apply(0, MenuParent{"OpenAI", std::nullopt, false}));
    EXPECT_EQ(changed.count(), 0);

    EXPECT_TRUE(menu.apply(0, MenuParent{"OpenAI", QString("gpt-image-1"), true}));
    ASSERT_EQ(changed.count(), 1);
    // The third argument of dataChanged is the list of roles. The title did not change, so its
    // role is absent. takeFirst also empties the spy.
    const auto roles = changed.takeFirst().at(2).value<QList<int>>();
    EXPECT_EQ(roles, (QList<int>{MenuContent::SubtitleRole, MenuContent::CheckedRole}));
    EXPECT_EQ(menu.entries()[0].subtitle, QString("gpt-image-1"));

    // A present subtitle and an absent one differ.
    EXPECT_TRUE(menu.apply(0, MenuParent{"OpenAI", std::nullopt, true}));
    EXPECT_FALSE(menu.entries()[0].subtitle.has_value());
    // Row 7 is past the single entry, which counts as no change.
    EXPECT_FALSE(menu.apply(7, MenuParent{"x", std::nullopt, false}));
}

TEST(MenuContentTest, TriggerRunsEnabledItemsOnly) {
    MenuContent menu;
    int runs = 0;
    ActionMenuItem off = ActionMenuItem::item("off", [&runs] { ++runs; });
    // Must come before addSection, since the braced list there copies the item.
    off.enabled = false;
    menu.addSection(QString("H"), {ActionMenuItem::item("on", [&runs] { ++runs; }), off,
                                   ActionMenuItem::item("nothing", nullptr)});
    QSignalSpy triggered(&menu, &MenuContent::triggered);
    menu.trigger(0);   // the header
    menu.trigger(2);   // disabled
    menu.trigger(3);   // no closure: does nothing, fails nothing
    menu.trigger(1);
    menu.trigger(-1);
    menu.trigger(40);
    EXPECT_EQ(runs, 1);
    // Rows 1 and 3 signal: an enabled item without a closure still counts as triggered, while the
    // header, the disabled item and the two rows out of range do not.
    EXPECT_EQ(triggered.count(), 2);
}

TEST(MenuContentTest, AClosureMayRebuildItsOwnMenu) {
    MenuContent menu;
    // clear() drops the entry this closure came from while it is still running, and the captured
    // reference is used again afterwards, so trigger must not depend on the entry once the closure
    // starts.
    menu.addSection(std::nullopt, {ActionMenuItem::item("rebuild", [&menu] {
                        menu.clear();
                        menu.addSection(QString("New"), {ActionMenuItem::item("x", nullptr)});
                    })});
    menu.trigger(0);
    EXPECT_EQ(shape(menu), "[New] x ");
}

TEST(MenuContentTest, TheFirstEntryIsTheFirstEnabledItemOrSubmenu) {
    const auto disabled = [](const char* title) {
        ActionMenuItem item = ActionMenuItem::item(title, nullptr);
        item.enabled = false;
        return item;
    };
    MenuContent empty;
    EXPECT_EQ(empty.firstEntry(), -1);

    // A header, then a disabled item, then the first that takes the keyboard.
    MenuContent batch;
    // The rows become 0 header, 1 and 2 disabled items, 3 separator, 4 Select All, hence the 4
    // expected below.
    batch.addSection(QString("Checked"), {disabled("Duplicate Icons"), disabled("Archive Icons")});
    batch.addSection(std::nullopt, {ActionMenuItem::item("Select All", nullptr)});
    EXPECT_EQ(shape(batch), "[Checked] Duplicate Icons Archive Icons - Select All ");
    EXPECT_EQ(batch.firstEntry(), 4);

    MenuContent submenuFirst;
    submenuFirst.addSubmenu(MenuParent{"Model", std::nullopt, false}, {ActionMenuItem::item("a", nullptr)});
    EXPECT_EQ(submenuFirst.firstEntry(), 0);

    MenuContent nothingEnabled;
    nothingEnabled.addSection(QString("Only"), {disabled("Stop")});
    EXPECT_EQ(nothingEnabled.firstEntry(), -1);
}
