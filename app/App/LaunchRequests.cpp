#include "app/App/LaunchRequests.hpp"

#include <filesystem>

#include "app/App/AppModel.hpp"
#include "app/App/ProjectPath.hpp"
#include "app/App/SingleInstance.hpp"
#include "app/App/WindowRegistry.hpp"

namespace korvanta::app {

void LaunchRequests::follow(SingleInstance& instance, AppModel& model, WindowRegistry& windows) {
    QObject::connect(&instance, &SingleInstance::openRequested, &model, [&model, &windows](const QByteArray& path) {
        // The path's bytes as sent: a name need not be UTF-8.
        const std::filesystem::path folder = ProjectPath::folder(path.toStdString());
        if (auto problem = ProjectPath::notAFolder(folder)) {
            model.launchNotice().show(*problem);
        } else {
            model.open(folder);
        }
        windows.open(QStringLiteral("main"));
    });
    QObject::connect(&instance, &SingleInstance::showRequested, &model,
                     [&windows] { windows.open(QStringLiteral("main")); });
}

} // namespace korvanta::app
