#pragma once

class QQmlEngine;

namespace korvanta::app {

// Sets up the shared look in a process: the Quick Controls "Basic" style, the default font,
// the render loop (RenderLoop), the module's import path and the symbol images. `prepare` runs once the application object
// exists and before any QML engine; `install` runs on each engine.
class Look {
public:
    Look() = delete;
    static void prepare();
    static void install(QQmlEngine& engine);
};

} // namespace korvanta::app
