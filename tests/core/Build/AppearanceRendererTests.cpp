#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Build/AppearanceRenderer.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Build/IconPackage.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/Bitmap.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

struct RGBA {
    int r, g, b, a;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

// A 256-pixel image: transparent, with a filled disc of the given colour when a radius is given,
// else filled whole.
void writeImage(const fs::path& file, RGBA colour, double radius = 0) {
    Bitmap bitmap(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double dx = x + 0.5 - 128, dy = y + 0.5 - 128;
            if (radius == 0 || dx * dx + dy * dy <= radius * radius) {
                std::uint8_t* p = bitmap.pixel(x, y);
                p[0] = static_cast<std::uint8_t>(colour.r);
                p[1] = static_cast<std::uint8_t>(colour.g);
                p[2] = static_cast<std::uint8_t>(colour.b);
                p[3] = static_cast<std::uint8_t>(colour.a);
            }
        }
    }
    fs::create_directories(file.parent_path());
    test::writeFile(file, PNGCodec::encode(bitmap));
}

RGBA pixelAt(const Bitmap& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

Bitmap readPNG(const fs::path& file) { return ImageDecoder::decode(*FileBytes::read(file)).bitmap; }

fs::path ictool() { return fs::path(KORVANTA_TEST_BIN_DIR) / "korvanta-ictool"; }

// Where the renders are kept to look at after the run.
fs::path lookFolder() { return fs::path(KORVANTA_TEST_BIN_DIR).parent_path() / "test-output" / "korvanta-ictool"; }

// A package as the build pipeline writes it: a blue ground (navy in Dark, grey in Tinted), a sun
// that turns orange in Dark, and a moon shown in Dark only.
fs::path writePackage(const fs::path& dir) {
    const fs::path src = dir / "src";
    writeImage(src / "ground.png", {40, 120, 220, 255});
    writeImage(src / "ground-dark.png", {10, 20, 60, 255});
    writeImage(src / "ground-mono.png", {128, 128, 128, 255});
    writeImage(src / "sun.png", {250, 210, 40, 255}, 60);
    writeImage(src / "sun-dark.png", {240, 120, 20, 255}, 60);
    writeImage(src / "moon.png", {230, 230, 240, 255}, 20);
    std::map<std::string, fs::path> assets;
    for (const char* name : {"ground.png", "ground-dark.png", "ground-mono.png", "sun.png", "sun-dark.png", "moon.png"}) {
        assets[name] = src / name;
    }
    const fs::path package = dir / "out" / "Sun, dusk.icon";
    fs::create_directories(package.parent_path());
    IconPackage::write(package,
                       {{"sun", false, true, std::nullopt}, {"moon", false, false, LayerPlan::Layer::Only::dark}},
                       assets, "ground-mono.png");
    return package;
}

TEST(AppearanceRendererTests, RendersTheSixAppearancesOfABuiltPackage) {
    test::TempDir dir;
    const fs::path package = writePackage(dir.path());
    const fs::path renders = dir / "out" / "renders";
    ICTool::render(package, renders, ictool());

    std::map<std::string, Bitmap> images;
    fs::remove_all(lookFolder());
    fs::create_directories(lookFolder());
    for (std::string_view rendition : ICTool::renditions) {
        const fs::path file = renders / (std::string(rendition) + ".png");
        fs::copy_file(file, lookFolder() / file.filename());
        Bitmap image = readPNG(file);
        EXPECT_EQ(image.width(), 1024) << rendition;
        EXPECT_EQ(image.height(), 1024) << rendition;
        // Outside the tile shape nothing is drawn; inside, the tile is covered.
        EXPECT_EQ(pixelAt(image, 0, 0).a, 0) << rendition;
        EXPECT_EQ(pixelAt(image, 1023, 1023).a, 0) << rendition;
        EXPECT_GT(pixelAt(image, 100, 512).a, 0) << rendition;
        images.emplace(rendition, std::move(image));
    }
    const Bitmap& light = images.at("Default");
    const Bitmap& dark = images.at("Dark");
    // The opaque tile is cut by the core's tile silhouette filling the whole image, pixel for pixel.
    const std::vector<std::uint8_t> plane = TileShape::maskPlane(1024, 1024);
    for (const Bitmap* image : {&light, &dark}) {
        for (int y = 0; y < 1024; ++y) {
            for (int x = 0; x < 1024; ++x) {
                ASSERT_EQ(pixelAt(*image, x, y).a, plane[static_cast<std::size_t>(y) * 1024 + x]) << x << "," << y;
            }
        }
    }
    // The sun in the middle, the ground beside it, the moon's place (covered by the sun) and a
    // spot of ground far from both.
    EXPECT_EQ(pixelAt(light, 512, 512), (RGBA{250, 210, 40, 255}));
    EXPECT_EQ(pixelAt(dark, 512, 512), (RGBA{230, 230, 240, 255})) << "the Dark-only moon lies on top";
    EXPECT_EQ(pixelAt(light, 512, 300), (RGBA{250, 210, 40, 255}));
    EXPECT_EQ(pixelAt(dark, 512, 300), (RGBA{240, 120, 20, 255}));
    EXPECT_EQ(pixelAt(light, 150, 512), (RGBA{40, 120, 220, 255}));
    EXPECT_EQ(pixelAt(dark, 150, 512), (RGBA{10, 20, 60, 255}));
    // Clear and Tinted differ from Default and between their light and dark forms.
    for (const auto& [a, b] : {std::pair{"ClearLight", "ClearDark"}, std::pair{"TintedLight", "TintedDark"},
                               std::pair{"Default", "ClearLight"}, std::pair{"Default", "TintedLight"}}) {
        EXPECT_NE(pixelAt(images.at(a), 150, 512), pixelAt(images.at(b), 150, 512)) << a << " " << b;
    }
    const RGBA tinted = pixelAt(images.at("TintedLight"), 512, 300);
    EXPECT_LT(std::abs(tinted.r - tinted.g) + std::abs(tinted.g - tinted.b), 120) << "tinted is one hue";
}

TEST(AppearanceRendererTests, RefusesBadCommandLinesAndPackages) {
    test::TempDir dir;
    const fs::path package = writePackage(dir.path());
    const std::string out = (dir / "x.png").string();
    const std::string pkg = package.string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const std::vector<std::string> good{pkg,          "--export-image", "--output-file", out, "--platform", "macOS",
                                        "--rendition", "Dark",          "--width",       "16", "--height",  "16",
                                        "--scale",     "2"};
    auto with = [&](std::size_t index, const std::string& value) {
        auto arguments = good;
        arguments[index] = value;
        return arguments;
    };
    const Case cases[] = {
        {good, 0, ""},
        {{}, 2, "No package given"},
        {with(7, "Sepia"), 2, "Unknown rendition \"Sepia\""},
        {with(9, "0"), 2, "--width needs a whole number from 1 to 4096, not \"0\""},
        {with(11, "17"), 2, "An icon is square: --width and --height must be equal"},
        {with(1, "--import-image"), 2, "Unknown option --import-image"},
        {with(9, "12abc"), 2, "--width needs a whole number from 1 to 4096, not \"12abc\""},
        {with(0, (dir / "missing.icon").string()), 1, "Cannot read "},
    };
    for (const Case& c : cases) {
        fs::remove(out);
        const auto result = Subprocess::run(ictool(), c.arguments, currentEnvironment(), 60);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_TRUE(result.stderr_.starts_with(c.message)) << result.stderr_;
        EXPECT_EQ(fs::exists(out), c.status == 0) << c.message;
        if (c.status == 0) {
            EXPECT_EQ(readPNG(out).width(), 32);
        }
    }

    // An image named outside the package's Assets folder is never read.
    test::writeFile(dir / "secret.png", "not for the renderer");
    std::string document = test::readFile(package / "icon.json");
    const std::size_t at = document.find("\"moon.png\"");
    ASSERT_NE(at, std::string::npos);
    document.replace(at, std::string("\"moon.png\"").size(), "\"../../../secret.png\"");
    test::writeFile(package / "icon.json", document);
    const auto result = Subprocess::run(ictool(), good, currentEnvironment(), 60);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.stderr_, "The package names an image outside its Assets folder: Sun, dusk.icon/Assets/../../../secret.png\n");
}

} // namespace
} // namespace korvanta
