/*
 * Makes the chat pane's three models creatable from QML; the function-local static runs the
 * registration on the first call, and later calls do nothing.
 */
#include "app/Pane/PaneTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Pane/ChatStates.hpp"
#include "app/Pane/ComposerBlock.hpp"
#include "app/Pane/PaneHeader.hpp"

namespace korvanta::app {

void PaneTypes::registerTypes() {
    static const bool done = [] {
        qmlRegisterType<PaneHeader>(uri, 1, 0, "PaneHeader");
        qmlRegisterType<ComposerBlock>(uri, 1, 0, "ComposerBlock");
        qmlRegisterType<ChatStates>(uri, 1, 0, "ChatStates");
        return true;
    }();
    (void)done;
}

} // namespace korvanta::app
