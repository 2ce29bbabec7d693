#include "app/Library/LibraryTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Library/GridHover.hpp"
#include "app/Library/GridLines.hpp"
#include "app/Library/IconGridModel.hpp"
#include "app/Library/IconGridPage.hpp"

namespace korvanta::app {

void LibraryTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qmlRegisterType<IconGridPage>(uri, 1, 0, "IconGridPage");
    qmlRegisterType<GridHover>(uri, 1, 0, "GridHover");
    qmlRegisterType<GridLines>(uri, 1, 0, "GridLines");
    qmlRegisterUncreatableType<IconGridModel>(uri, 1, 0, "IconGridModel",
                                             QStringLiteral("A grid page hands out its cells"));
}

} // namespace korvanta::app
