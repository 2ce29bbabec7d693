#version 440
// A layer's content cut to a rounded rectangle that fills it, its edge anti-aliased over a pixel:
// the coverage comes from the rectangle's signed distance, worked out for each pixel.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // The item's size and corner radius in pixels.
    vec2 pixelSize;
    float pixelRadius;
};

layout(binding = 1) uniform sampler2D source;

void main() {
    vec2 halfSize = pixelSize * 0.5;
    float r = min(pixelRadius, min(halfSize.x, halfSize.y));
    vec2 q = abs(qt_TexCoord0 * pixelSize - halfSize) - (halfSize - vec2(r));
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float coverage = clamp(0.5 - distance, 0.0, 1.0);
    fragColor = texture(source, qt_TexCoord0) * (coverage * qt_Opacity);
}
