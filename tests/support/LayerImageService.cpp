#include "LayerImageService.hpp"

#include <cmath>
#include <functional>

#include "TestImages.hpp"
#include "core/Generator/Base64.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/PNGCodec.hpp"

namespace korvanta::test {

namespace {

// In the 1024 tile frame the sun has radius 245 about the centre and the cloud fills the box
// [600, 150, 900, 350] as an ellipse.
//
// The model draws as models do: the sun a fifth too small (more than the fit may scale it, so the
// built icon differs from the pick in a ring round the sun), and the cloud with the plate's blue
// cast on it and a grey rim just inside its edge.
constexpr std::uint32_t blue = 0x2050C0FFu;
constexpr std::uint32_t navy = 0x101838FFu;
constexpr std::uint32_t yellow = 0xF0C020FFu;
constexpr std::uint32_t white = 0xF4F4F4FFu;
constexpr std::uint32_t bluishWhite = 0xD8E0F4FFu;
constexpr std::uint32_t grey = 0xB8B8B8FFu;
constexpr std::uint32_t magenta = 0xFF00FFFFu;
constexpr double drawnSun = 0.8;

bool inSun(double x, double y, double side, double size = 1.0) {
    const double s = side / 1024.0;
    return std::hypot(x + 0.5 - 512 * s, y + 0.5 - 512 * s) <= 245 * s * size;
}

// How far inside the cloud's edge a point lies, in pixels of the frame (negative outside).
double cloudDepth(double x, double y, double side) {
    const double s = side / 1024.0;
    const double dx = (x + 0.5 - 750 * s) / (150 * s);
    const double dy = (y + 0.5 - 250 * s) / (100 * s);
    const double r = std::hypot(dx, dy);
    // Along the ray through the point, the ellipse's radius there in pixels.
    const double along = r > 0 ? std::hypot(dx * 150 * s, dy * 100 * s) / r : 100 * s;
    return (1 - r) * along;
}

bool inCloud(double x, double y, double side) { return cloudDepth(x, y, side) >= 0; }

std::string png(std::int64_t side, const std::function<std::uint32_t(std::int64_t, std::int64_t)>& colour) {
    return PNGCodec::encode(makeBitmap(side, side, colour));
}

struct Images {
    std::string ground = png(1254, [](auto, auto) { return blue; });
    std::string groundDark = png(1254, [](auto, auto) { return navy; });
    std::string sun = png(1254, [](auto x, auto y) { return inSun(x, y, 1254, drawnSun) ? yellow : magenta; });
    std::string cloud = png(1254, [](auto x, auto y) {
        const double depth = cloudDepth(x, y, 1254);
        return depth < 0 ? 0u : depth < 4 ? grey : bluishWhite;
    });
};

const Images& images() {
    static const Images made;
    return made;
}

} // namespace

const char* LayerImageService::plan() {
    return R"({"ground": {"keep": "a deep blue plate", "remove": "the yellow sun and the white cloud"},
    "dark": "generate",
    "layers": [{"name": "sun", "what": "the yellow sun", "hero": true, "dark": "invert"},
               {"name": "cloud", "what": "a white cloud", "key": "clear", "box": [600, 150, 900, 350]}],
    "checks": ["the sun stays round"]})";
}

std::string LayerImageService::pickPNG() {
    const auto plane = TileShape::maskPlane(1254);
    return png(1254, [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
        const std::uint32_t alpha = plane[static_cast<std::size_t>(y * 1254 + x)];
        const double tx = static_cast<double>(x - 115), ty = static_cast<double>(y - 115);
        const std::uint32_t colour = inSun(tx, ty, 1024) ? yellow : inCloud(tx, ty, 1024) ? white : blue;
        return (colour & 0xFFFFFF00u) | alpha;
    });
}

LayerImageService::LayerImageService()
    : server_([this](const LoopbackServer::Request& request) { return answer(request); }) {}

std::vector<std::string> LayerImageService::requests() const {
    std::lock_guard guard(lock_);
    return asked_;
}

LoopbackServer::Response LayerImageService::answer(const LoopbackServer::Request& request) {
    const std::string& body = request.body;
    std::string name;
    const std::string* image = nullptr;
    if (body.find("Output only its background") != std::string::npos) {
        name = "ground", image = &images().ground;
    } else if (body.find("Make the dark-mode version of this app icon background") != std::string::npos) {
        name = "ground-dark", image = &images().groundDark;
    } else if (body.find("Output only the yellow sun,") != std::string::npos) {
        name = "sun", image = &images().sun;
    } else if (body.find("Output only a white cloud,") != std::string::npos) {
        name = "cloud", image = &images().cloud;
    }
    {
        std::lock_guard guard(lock_);
        asked_.push_back(name.empty() ? "?" : name);
    }
    clock = clock + secondsPerImage;
    const int status = failWith;
    if (status != 0) {
        return {status, {{"Content-Type", "application/json"}}, R"({"error":{"message":"the service is down"}})"};
    }
    if (!image) {
        return {400, {{"Content-Type", "application/json"}}, R"({"error":{"message":"unknown prompt"}})"};
    }
    return {200, {{"Content-Type", "application/json"}}, "{\"data\":[{\"b64_json\":\"" + Base64::encode(*image) + "\"}]}"};
}

} // namespace korvanta::test
