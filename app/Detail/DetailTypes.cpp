/*
 * Makes the detail view's types known to QML under one module, version 1.0; registerTypes has to
 * run before QML that imports the module is loaded.
 */
#include "app/Detail/DetailTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Detail/BoundStrip.hpp"
#include "app/Detail/CarouselTrack.hpp"
#include "app/Detail/CheckerboardPattern.hpp"
#include "app/Detail/DetailCarousel.hpp"
#include "app/Detail/DetailSlotModel.hpp"
#include "app/Detail/FlightDriver.hpp"
#include "app/Detail/LayerLightboxView.hpp"
#include "app/Detail/LayerTileModel.hpp"
#include "app/Detail/PromptCopy.hpp"

namespace korvanta::app {

void DetailTypes::registerTypes() {
    // Kept across calls, so a repeated call registers nothing twice.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // These three can be created from QML by name.
    qmlRegisterType<DetailCarousel>(uri, 1, 0, "DetailCarousel");
    qmlRegisterType<LayerLightboxView>(uri, 1, 0, "LayerLightboxView");
    qmlRegisterType<CheckerboardPattern>(uri, 1, 0, "CheckerboardPattern");
    // The rest can be named in QML, for instance as a property's type, but not created there: an
    // attempt fails with the text given here. Their instances have to come from C++.
    qmlRegisterUncreatableType<BoundStrip>(uri, 1, 0, "BoundStrip", QStringLiteral("The carousel keeps its strip"));
    qmlRegisterUncreatableType<LayerTileModel>(uri, 1, 0, "LayerTileModel", QStringLiteral("The strip keeps its tiles"));
    qmlRegisterUncreatableType<DetailSlotModel>(uri, 1, 0, "DetailSlotModel",
                                               QStringLiteral("The carousel hands out its slots"));
    qmlRegisterUncreatableType<CarouselTrack>(uri, 1, 0, "CarouselTrack", QStringLiteral("The carousel keeps its track"));
    qmlRegisterUncreatableType<PromptCopy>(uri, 1, 0, "PromptCopy", QStringLiteral("The carousel keeps its prompt"));
    qmlRegisterUncreatableType<FlightDriver>(uri, 1, 0, "FlightDriver", QStringLiteral("The carousel keeps its flight"));
}

} // namespace korvanta::app
