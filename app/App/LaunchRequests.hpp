#pragma once

namespace korvanta::app {

class AppModel;
class SingleInstance;
class WindowRegistry;

// What the running application does with a later launch's request (SingleInstance): the main
// window comes forward and the folder handed over opens there; a path that is no folder is said
// in that window's launch notice, in the words the launch's own window would have used.
class LaunchRequests {
public:
    LaunchRequests() = delete;

    // Carries out `instance`'s requests from now on, for as long as all three live.
    static void follow(SingleInstance& instance, AppModel& model, WindowRegistry& windows);
};

} // namespace korvanta::app
