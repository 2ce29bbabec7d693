/*
 * Makes the library grid's C++ classes known to QML under one module name, all at version 1.0. QML
 * that imports the module resolves it against these registrations, so they have to run before such
 * a file is loaded.
 */
#include "app/Library/LibraryTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Library/ArchivePage.hpp"
#include "app/Library/ArchivedSetList.hpp"
#include "app/Library/ArrangeControls.hpp"
#include "app/Library/FilterOptions.hpp"
#include "app/Library/GridHover.hpp"
#include "app/Library/GridLines.hpp"
#include "app/Library/IconGridModel.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Library/SizeSlider.hpp"

namespace korvanta::app {

void LibraryTypes::registerTypes() {
    // Later calls return early, so several start-up paths can ask for the types without
    // registering them twice.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qmlRegisterType<IconGridPage>(uri, 1, 0, "IconGridPage");
    qmlRegisterType<GridHover>(uri, 1, 0, "GridHover");
    qmlRegisterType<GridLines>(uri, 1, 0, "GridLines");
    qmlRegisterType<ArchivePage>(uri, 1, 0, "ArchivePage");
    qmlRegisterType<ArrangeControls>(uri, 1, 0, "ArrangeControls");
    qmlRegisterType<FilterOptions>(uri, 1, 0, "FilterOptions");
    qmlRegisterType<SizeSlider>(uri, 1, 0, "SizeSlider");
    // QML can name this type but not create it; trying to gives the message as the error.
    qmlRegisterUncreatableType<ArchivedSetList>(uri, 1, 0, "ArchivedSetList",
                                                QStringLiteral("The archive page hands out its sets"));
    qmlRegisterUncreatableType<IconGridModel>(uri, 1, 0, "IconGridModel",
                                             QStringLiteral("A grid page hands out its cells"));
}

} // namespace korvanta::app
