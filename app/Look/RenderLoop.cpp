/*
 * Probes OpenGL through a short-lived offscreen context and, when the renderer's name marks a
 * software rasterizer, passes the choice to Qt Quick through the QSG_RENDER_LOOP environment
 * variable. Every early exit returns an empty name and leaves the environment as it was.
 */
#include "app/Look/RenderLoop.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace korvanta::app {

bool RenderLoop::isSoftware(std::string_view renderer) {
    std::string lower(renderer);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 4> software = {"llvmpipe", "softpipe", "swrast",
                                                                 "software rasterizer"};
    return std::any_of(software.begin(), software.end(),
                       [&lower](std::string_view name) { return lower.find(name) != std::string::npos; });
}

std::string RenderLoop::choose() {
    // A variable set to empty text counts as unset here.
    if (!qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) {
        return {};
    }
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) {
        return {};
    }
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) {
        return {};
    }
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current, since GL owns the text; null becomes empty, which
    // matches no software name.
    std::string renderer = name != nullptr ? name : "";
    context.doneCurrent();
    if (isSoftware(renderer)) {
        qputenv("QSG_RENDER_LOOP", "basic");
    }
    return renderer;
}

} // namespace korvanta::app
