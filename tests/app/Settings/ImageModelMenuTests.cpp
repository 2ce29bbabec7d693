/*
 * Checks the menu of image models by filling a MenuContent through ImageModelMenu::add and
 * flattening it to text, so that a whole layout compares as a list of strings. One test goes
 * through the flat layouts case by case. The other fills a long list, which is grouped by maker,
 * then triggers rows and refills the menu to check the callback and the lifetime of submenus.
 */
#include "app/Settings/ImageModelMenu.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>

#include "app/Look/MenuContent.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

ImageModelOption option(std::string id, std::string name, bool tested = false) {
    ImageModelOption made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.tested = tested;
    // Equal ends of the range read as one price, "$0.04 an image".
    made.price = ImagePrice{ImagePrice::Range{0.04, 0.04}, std::nullopt, std::nullopt};
    return made;
}

// One line per entry: "---" for a separator, "# title" for a header, "[x] title | subtitle" for
// an item (x when checked), "> title | subtitle" for a submenu with its entries indented.
std::vector<std::string> lines(const MenuContent& menu, const std::string& indent = "") {
    std::vector<std::string> result;
    for (const auto& entry : menu.entries()) {
        const std::string title = entry.title.toStdString();
        const std::string subtitle = entry.subtitle ? " | " + entry.subtitle->toStdString() : "";
        switch (entry.kind) {
        case ActionMenuItem::Kind::Separator:
            result.push_back(indent + "---");
            break;
        case ActionMenuItem::Kind::Header:
            result.push_back(indent + "# " + title);
            break;
        case ActionMenuItem::Kind::Item:
            result.push_back(indent + (entry.checked ? "[x] " : "[ ] ") + title + subtitle);
            break;
        case ActionMenuItem::Kind::Submenu:
            result.push_back(indent + (entry.checked ? "> [x] " : "> [ ] ") + title + subtitle);
            // Submenu rows follow their parent directly, four spaces deeper, so they count in the
            // indexes of the flat list.
            for (auto& line : lines(*entry.submenu, indent + "    ")) {
                result.push_back(line);
            }
            break;
        }
    }
    return result;
}

// Ids look like "maker9/1" and names like "maker9: M1". The menu takes the part before the colon
// as the submenu's title and shows the rest as the row.
std::vector<ImageModelOption> byOne(const std::string& maker, int count) {
    std::vector<ImageModelOption> list;
    for (int i = 1; i <= count; ++i) {
        list.push_back(option(maker + "/" + std::to_string(i), maker + ": M" + std::to_string(i)));
    }
    return list;
}

TEST(ImageModelMenu, LaysOutStaleRecommendedAndRest) {
    test::AppFixture app;
    const std::string price = " | $0.04 an image";
    struct Case {
        const char* what;
        std::vector<ImageModelOption> options;
        std::optional<std::string> current;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"stale id with tested options",
         {option("a", "Alpha", true), option("b", "Beta"), option("c", "Gamma", true)},
         std::string("gone"),
         {"[x] gone", "---", "# Recommended", "[ ] Alpha" + price, "[ ] Gamma" + price, "---", "[ ] Beta" + price}},
        {"current among the recommended",
         {option("a", "Alpha", true), option("b", "Beta")},
         std::string("a"),
         {"# Recommended", "[x] Alpha" + price, "---", "[ ] Beta" + price}},
        {"nothing tested: a stale row, then the rows directly",
         {option("b", "Beta"), option("d", "Delta")},
         std::string("gone"),
         {"[x] gone", "[ ] Beta" + price, "[ ] Delta" + price}},
        {"an empty list with a current id", {}, std::string("gone"), {"[x] gone"}},
        {"nothing at all", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        MenuContent menu;
        // Nothing is triggered in this test, so the callback stays empty.
        ImageModelMenu::add(menu, c.options, c.current, [](const std::string&) {});
        EXPECT_EQ(lines(menu), c.lines) << c.what;
    }
}

TEST(ImageModelMenu, LongListsOfSeveralMakersOpenOneSubmenuPerMaker) {
    test::AppFixture app;
    // maker10 is added before maker9, so the order checked below cannot come from the input.
    auto options = byOne("maker10", 7);
    for (auto& added : byOne("maker9", 6)) {
        options.push_back(added);
    }
    // With no maker in its name, this one has no submenu to go in and stays a top-level row.
    options.push_back(option("loose", "Loose model"));
    MenuContent menu;
    // Attached before the menu is filled, so it checks the model's signals during each change and
    // aborts on the first inconsistency.
    QAbstractItemModelTester tester(&menu, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::string> picked;
    ImageModelMenu::add(menu, options, std::string("maker10/2"), [&](const std::string& id) { picked.push_back(id); });
    const auto shown = lines(menu);
    // One loose row, maker9 with its 6 rows, then maker10 with its 7, 16 lines in all.
    ASSERT_EQ(shown.size(), 1u + 1 + 6 + 1 + 7);
    EXPECT_EQ(shown[0], "[ ] Loose model | $0.04 an image");
    // maker9 comes before maker10, so numbers compare by value; plain text order would put maker10
    // first.
    EXPECT_EQ(shown[1], "> [ ] maker9");
    EXPECT_EQ(shown[2], "    [ ] M1 | $0.04 an image");
    // The submenu holding the current model is checked too and names that model as its subtitle.
    EXPECT_EQ(shown[8], "> [x] maker10 | M2");
    EXPECT_EQ(shown[10], "    [x] M2 | $0.04 an image");

    // Choosing any row picks its model once: a plain row, a submenu's row.
    menu.trigger(0);
    const auto& maker10 = menu.entries()[2];
    ASSERT_EQ(maker10.kind, ActionMenuItem::Kind::Submenu);
    QAbstractItemModelTester subTester(maker10.submenu, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Rows count from zero, so 4 is the fifth model, "maker10/5".
    maker10.submenu->trigger(4);
    menu.trigger(2);  // the submenu's own item does nothing
    EXPECT_EQ(picked, (std::vector<std::string>{"loose", "maker10/5"}));

    // Filled again, the old submenus go.
    QPointer<MenuContent> old = maker10.submenu;
    // maker10 refers to an entry of the menu and must not be used from here on; only the QPointer
    // taken above can still tell whether the submenu lives.
    menu.clear();
    // The stale row can be picked like any other and passes on its own id.
    ImageModelMenu::add(menu, {}, std::string("gone"), [&](const std::string& id) { picked.push_back(id); });
    menu.trigger(0);
    EXPECT_EQ(picked.back(), "gone");
    // No event loop runs here, so objects released with deleteLater() would linger; delivering the
    // deferred deletes by hand lets the check below see them gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

} // namespace
} // namespace korvanta::app
