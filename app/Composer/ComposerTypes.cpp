#include "app/Composer/ComposerTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Composer/ComposerController.hpp"
#include "app/Composer/ComposerDropArea.hpp"

namespace korvanta::app {

void ComposerTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qmlRegisterType<ComposerController>(uri, 1, 0, "ComposerController");
    qmlRegisterType<ComposerDropArea>(uri, 1, 0, "ComposerDropArea");
}

} // namespace korvanta::app
