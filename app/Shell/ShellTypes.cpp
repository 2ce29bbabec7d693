/*
 * Makes the shell's view models creatable from QML under one module at version 1.0; a
 * function-local flag turns a repeated call into a no-op.
 */
#include "app/Shell/ShellTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Shell/ChatPillModel.hpp"
#include "app/Shell/RecentProjectList.hpp"
#include "app/Shell/SidebarModel.hpp"

namespace korvanta::app {

void ShellTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qmlRegisterType<SidebarModel>(uri, 1, 0, "SidebarModel");
    qmlRegisterType<ChatPillModel>(uri, 1, 0, "ChatPillModel");
    qmlRegisterType<RecentProjectList>(uri, 1, 0, "RecentProjectList");
}

} // namespace korvanta::app
