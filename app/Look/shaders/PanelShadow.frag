#version 440
// The soft shadow under a panel: the coverage of a rounded rectangle blurred by a Gaussian,
// worked out for each pixel (no blur passes, no texture). Across a row of the rectangle the blur
// is exact (a difference of two error functions); down the rows the straight middle is exact too,
// and the rows of the rounded corners are summed a pixel or less apart.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // The effect item's size, the rectangle's size (centred in the item) and corner radius.
    vec2 effectSize;
    vec2 plateSize;
    float cornerRadius;
    // The blur's standard deviation and the shadow's black at full coverage.
    float deviation;
    float strength;
};

// Abramowitz and Stegun 7.1.26 (error under 1.5e-7).
float erfApprox(float x) {
    float s = sign(x);
    float a = abs(x);
    float t = 1.0 / (1.0 + 0.3275911 * a);
    float y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t
                        * exp(-a * a);
    return s * y;
}

// The share of a Gaussian centred on `at` that falls inside [-extent, extent].
float within(float extent, float at, float scale) {
    return 0.5 * (erfApprox((extent - at) * scale) + erfApprox((extent + at) * scale));
}

void main() {
    vec2 p = abs(qt_TexCoord0 * effectSize - 0.5 * effectSize);
    vec2 h = 0.5 * plateSize;
    float r = clamp(cornerRadius, 0.0, min(h.x, h.y));
    float sigma = max(deviation, 0.01);
    float scale = 0.70710678 / sigma;
    float straight = h.y - r;

    // The rows without a corner: the same span each, so both directions are exact.
    float coverage = within(h.x, p.x, scale) * within(straight, p.y, scale);

    // The rows of the corners, above and below the middle (the shape is symmetric).
    if (r > 0.0) {
        int steps = int(ceil(r / min(1.0, 0.5 * sigma)));
        steps = min(steps, 256);
        float dy = r / float(steps);
        float norm = dy / (sigma * 2.5066283);
        for (int i = 0; i < steps; ++i) {
            float y = straight + (float(i) + 0.5) * dy;
            float w = exp(-0.5 * ((y - p.y) / sigma) * ((y - p.y) / sigma)) +
                      exp(-0.5 * ((y + p.y) / sigma) * ((y + p.y) / sigma));
            if (w < 1e-6)
                continue;
            float into = y - straight;
            float span = h.x - r + sqrt(max(r * r - into * into, 0.0));
            coverage += w * norm * within(span, p.x, scale);
        }
    }
    fragColor = vec4(0.0, 0.0, 0.0, strength * clamp(coverage, 0.0, 1.0)) * qt_Opacity;
}
