#include "app/App/WindowTypes.hpp"

#include <QtQml/qqml.h>

#include "app/App/FolderBrowser.hpp"
#include "app/App/KeyMonitor.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/ProjectScreen.hpp"
#include "app/App/WindowCommands.hpp"
#include "app/App/WindowKeys.hpp"
#include "app/Banners/BannerTypes.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/Composer/ComposerTypes.hpp"
#include "app/Detail/DetailTypes.hpp"
#include "app/History/HistoryTypes.hpp"
#include "app/Images/ImagesTypes.hpp"
#include "app/Library/LibraryTypes.hpp"
#include "app/Onboarding/OnboardingTypes.hpp"
#include "app/Options/OptionsTypes.hpp"
#include "app/Pane/PaneTypes.hpp"
#include "app/Settings/SettingsTypes.hpp"
#include "app/Shell/ShellTypes.hpp"

namespace korvanta::app {

void WindowTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    constexpr const char* uri = "Korvanta.Window";
    qmlRegisterType<ProjectScreen>(uri, 1, 0, "ProjectScreen");
    qmlRegisterType<ChatColumn>(uri, 1, 0, "ChatColumn");
    qmlRegisterType<KeyMonitor>(uri, 1, 0, "KeyMonitor");
    qmlRegisterType<FolderBrowser>(uri, 1, 0, "FolderBrowser");
    qmlRegisterType<WindowCommands>(uri, 1, 0, "WindowCommands");
    qmlRegisterSingletonType<WindowKeys>(uri, 1, 0, "WindowKeys", &WindowKeys::create);
    // The sidebar and the chat pill the window places in its columns, the image item every
    // page shows icons with, and the library grid.
    ShellTypes::registerTypes();
    ImagesTypes::registerTypes();
    LibraryTypes::registerTypes();
    // The icon detail view.
    DetailTypes::registerTypes();
    // The banners at the top of the window and the requirements sheet.
    BannerTypes::registerTypes();
    // The composer's field, which the chat pane places.
    ComposerTypes::registerTypes();
    // The transcript's row model, which the row delegates read.
    ChatTypes::registerTypes();
    // The composer's options popover and the background task line above it.
    OptionsTypes::registerTypes();
    // The first-run walkthrough over the whole window.
    OnboardingTypes::registerTypes();
    // The chat pane's header, composer block and the states beside its transcript.
    PaneTypes::registerTypes();
    // The popover's image-model menu is the settings kit's.
    SettingsTypes::install();
    // The session list the chat pane shows on demand.
    HistoryTypes::registerTypes();
}

} // namespace korvanta::app
