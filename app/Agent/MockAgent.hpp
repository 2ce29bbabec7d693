#pragma once

#include <QStringList>

namespace korvanta::app {

// The canned chat shown with the launch option "--agent mock", which starts no agent at all.
class MockAgent {
public:
    // True when the application's arguments ask for the mock agent; decided once per run, on
    // the first call.
    static bool enabled();
    // True when the argument right after the first "--agent" is exactly "mock".
    static bool enabledBy(const QStringList& arguments);
};

} // namespace korvanta::app
