#include "app/Options/OptionsTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Options/BackgroundLineModel.hpp"
#include "app/Options/ComposerPopoverModel.hpp"

namespace korvanta::app {

void OptionsTypes::registerTypes() {
    static const bool done = [] {
        qmlRegisterType<ComposerPopoverModel>(uri, 1, 0, "ComposerPopoverModel");
        qmlRegisterType<BackgroundLineModel>(uri, 1, 0, "BackgroundLineModel");
        return true;
    }();
    (void)done;
}

} // namespace korvanta::app
