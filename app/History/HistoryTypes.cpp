#include "app/History/HistoryTypes.hpp"

#include <QtQml/qqml.h>

#include "app/History/SessionListModel.hpp"

namespace korvanta::app {

void HistoryTypes::registerTypes() {
    static const bool done = [] {
        qmlRegisterType<SessionListModel>(uri, 1, 0, "SessionListModel");
        return true;
    }();
    (void)done;
}

} // namespace korvanta::app
