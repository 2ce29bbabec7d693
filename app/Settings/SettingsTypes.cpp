#include "app/Settings/SettingsTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Settings/AboutPaneModel.hpp"
#include "app/Settings/Acknowledgements.hpp"
#include "app/Settings/GeneralPaneModel.hpp"

namespace korvanta::app {

void SettingsTypes::install() {
    static const bool done = [] {
        qmlRegisterType<GeneralPaneModel>("Korvanta.Settings", 1, 0, "GeneralPaneModel");
        qmlRegisterType<AboutPaneModel>("Korvanta.Settings", 1, 0, "AboutPaneModel");
        qmlRegisterType<Acknowledgements>("Korvanta.Settings", 1, 0, "Acknowledgements");
        return true;
    }();
    (void)done;
}

} // namespace korvanta::app
