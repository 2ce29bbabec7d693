/*
 * Registers the settings models as QML types in version 1.0 of one module, so that QML can create
 * them itself.
 */
#include "app/Settings/SettingsTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Settings/AboutPaneModel.hpp"
#include "app/Settings/Acknowledgements.hpp"
#include "app/Settings/GeneralPaneModel.hpp"
#include "app/Settings/ImageModelMenuContent.hpp"
#include "app/Settings/ImageModelPaneModel.hpp"

namespace korvanta::app {

void SettingsTypes::install() {
    // The lambda runs while this static is initialised, which C++ does once even with several
    // threads calling; later calls find it set and register nothing again.
    static const bool done = [] {
        qmlRegisterType<GeneralPaneModel>("Korvanta.Settings", 1, 0, "GeneralPaneModel");
        qmlRegisterType<AboutPaneModel>("Korvanta.Settings", 1, 0, "AboutPaneModel");
        qmlRegisterType<Acknowledgements>("Korvanta.Settings", 1, 0, "Acknowledgements");
        qmlRegisterType<ImageModelPaneModel>("Korvanta.Settings", 1, 0, "ImageModelPaneModel");
        qmlRegisterType<ImageModelMenuContent>("Korvanta.Settings", 1, 0, "ImageModelMenuContent");
        return true;
    }();
    (void)done;
}

} // namespace korvanta::app
