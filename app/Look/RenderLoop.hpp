#pragma once

#include <string_view>

namespace korvanta::app {

// Which of Qt Quick's render loops the windows use. Qt's threaded loop advances animations by
// whole frames (its clock steps one display refresh per frame drawn), so where frames take
// longer than a refresh, as a software rasterizer's do on a busy machine, every animation runs
// behind time: the walkthrough's quarter-second build-up took over a second. The basic loop
// advances them by the clock. On a software rasterizer the windows therefore render with the
// basic loop (the one the test suite draws with), unless the user's QSG_RENDER_LOOP says
// otherwise; on graphics hardware Qt's choice stands.
class RenderLoop {
public:
    RenderLoop() = delete;

    // Whether an OpenGL renderer string names a software rasterizer (Mesa's llvmpipe, softpipe
    // or swrast, and the like).
    static bool isSoftware(std::string_view renderer);

    // Asks the window system's OpenGL for its renderer and chooses the basic loop for a software
    // one. Runs once the application object exists and before the first window; does nothing
    // when QSG_RENDER_LOOP is set or the platform has no OpenGL. Returns the renderer's name
    // (empty when none was asked or none answered).
    static std::string choose();
};

} // namespace korvanta::app
