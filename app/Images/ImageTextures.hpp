#pragma once

#include <memory>

#include "app/Images/ImageBox.hpp"

class QQuickWindow;
class QSGTexture;

namespace korvanta::app {

// One texture per decoded image and window: every item of a window showing the same image box
// draws the same texture, so a recycled grid cell does not upload its picture again. A texture
// lives as long as a scene graph node uses it. Called on the window's render thread (inside
// updatePaintNode).
class ImageTextures {
public:
    static std::shared_ptr<QSGTexture> texture(QQuickWindow& window, const ImageBox& box);
    // Textures shared in the window now (for tests and diagnostics).
    static int shared(QQuickWindow& window);
};

} // namespace korvanta::app
