/*
 * Checks which titles a set may have and that the store applies the same rule. The table runs the
 * two pure functions, problem and stored, over each title; the second test then drives a real
 * store in a temporary directory and reads it back to see that refused titles left nothing behind.
 */
#include "core/Store/SetTitle.hpp"

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;

namespace {

const std::string blank = SetTitle::blankMessage;
const std::string line = SetTitle::lineMessage;

TEST(SetTitle, OneLineOfTextOnly) {
    struct Row {
        std::string title;
        std::optional<std::string> problem;
        std::string stored;
    };
    // Whitespace is trimmed from the ends first, so a lone U+2028 counts as blank, but inside the
    // text it breaks the line. The bell at the end isn't whitespace and stays, so it is refused.
    // Control characters have to be found by code point: the dash in the Zürich title contains the
    // bytes 0x80 and 0x94, which a bytewise check for U+0080 to U+009F would reject.
    const std::vector<Row> rows = {
        {"Cream hardware", std::nullopt, "Cream hardware"},
        {"  Logos \n", std::nullopt, "Logos"},
        {"Zürich — Nacht 🌙", std::nullopt, "Zürich — Nacht 🌙"},
        {"", blank, ""},
        {"  \n\t ", blank, ""},
        {"\u2028", blank, ""},
        {"Cream\nhardware", line, "Cream\nhardware"},
        {"Cream\r\nhardware", line, "Cream\r\nhardware"},
        {"Tab\there", line, "Tab\there"},
        {"Bell\x07", line, "Bell\x07"},
        {"Escape \x1b[31mred", line, "Escape \x1b[31mred"},
        {"Delete\x7f", line, "Delete\x7f"},
        {"C1 \u0085 next line", line, "C1 \u0085 next line"},
        {"Line\u2028separator", line, "Line\u2028separator"},
        {"Paragraph\u2029separator", line, "Paragraph\u2029separator"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(SetTitle::problem(row.title), row.problem);
        EXPECT_EQ(SetTitle::stored(row.title), row.stored);
    }
}

TEST(SetTitle, TheStoreRefusesATitleThatBreaksItsLineAndChangesNothing) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    store.create();
    // Gives the set a known title, so the later read can tell a refused rename from one that went
    // through.
    store.renameSet("set-001", "Logos");
    for (const char* title : {"Two\nlines", "Bell\x07"}) {
        SCOPED_TRACE(title);
        try {
            store.renameSet("set-001", title);
            ADD_FAILURE() << "renamed";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::invalidArgument);
            EXPECT_EQ(error.message(), line);
        }
        EXPECT_THROW(store.createSet(title), StoreError);
    }
    EXPECT_EQ(store.readSet("set-001").title, "Logos");
    EXPECT_EQ(store.readSets().size(), 1u) << "no set was made";
    // A blank new set still takes the default title; a blank rename is refused first of all.
    EXPECT_EQ(store.readSet(store.createSet(" \n").id).title, ProjectStore::defaultSetTitle);
    try {
        // The id is wrong as well, so the blank message proves that the title is checked before
        // the id.
        store.renameSet("not a set", "\n");
        ADD_FAILURE() << "renamed";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), blank);
    }
}

} // namespace
