#include "app/Onboarding/OnboardingTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Onboarding/Checklist.hpp"
#include "app/Onboarding/EdgeFade.hpp"
#include "app/Onboarding/HoleLayer.hpp"
#include "app/Onboarding/LatticeItem.hpp"
#include "app/Onboarding/OnboardingModel.hpp"
#include "app/Onboarding/PageClock.hpp"
#include "app/Onboarding/PageText.hpp"

namespace korvanta::app {

void OnboardingTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qmlRegisterType<Checklist>(uri, 1, 0, "Checklist");
    qmlRegisterType<EdgeFade>(uri, 1, 0, "EdgeFade");
    qmlRegisterType<LatticeItem>(uri, 1, 0, "LatticeItem");
    qmlRegisterType<HoleLayer>(uri, 1, 0, "HoleLayer");
    qmlRegisterType<PageClock>(uri, 1, 0, "PageClock");
    qmlRegisterSingletonType<PageText>(uri, 1, 0, "PageText",
                                       [](QQmlEngine*, QJSEngine*) -> QObject* { return new PageText; });
    qmlRegisterUncreatableType<OnboardingModel>(uri, 1, 0, "OnboardingModel",
                                                QStringLiteral("the application model owns the walkthrough"));
}

} // namespace korvanta::app
