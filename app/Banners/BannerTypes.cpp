#include "app/Banners/BannerTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Banners/CommandFieldModel.hpp"
#include "app/Banners/GitIgnoreBanner.hpp"
#include "app/Banners/LaunchBanner.hpp"
#include "app/Banners/RequirementsSheet.hpp"
#include "app/Banners/ToolsBanner.hpp"

namespace korvanta::app {

void BannerTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qmlRegisterType<ToolsBanner>(uri, 1, 0, "ToolsBanner");
    qmlRegisterType<GitIgnoreBanner>(uri, 1, 0, "GitIgnoreBanner");
    qmlRegisterType<LaunchBanner>(uri, 1, 0, "LaunchBanner");
    qmlRegisterType<RequirementsSheet>(uri, 1, 0, "RequirementsSheet");
    qmlRegisterType<CommandFieldModel>(uri, 1, 0, "CommandFieldModel");
}

} // namespace korvanta::app
