/*
 * Round-trips layer images through PNG files in a temporary folder and checks how reads and writes
 * fail. Pictures are compared after rounding to 8 bits, the precision the file keeps. Unreadable
 * files go through one helper that turns the failure into text, so the test can compare whole
 * messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Layers/LayerImage.hpp"

using namespace korvanta;

namespace {

// Gives "(read)" when nothing is thrown, so a file that wrongly opens shows up as a mismatch.
// Exceptions of other types pass through and fail the test.
std::string readFailure(const std::filesystem::path& file) {
    try {
        LayerImage::read(file);
    } catch (const LayerImage::Failure& failure) {
        return failure.description();
    }
    return "(read)";
}

} // namespace

TEST(LayerImageFilesTest, WritesAndReadsEightBitPNG) {
    test::TempDir dir;
    LayerImage image(7, 5, LayerImage::Pixel{0, 0, 0, 0});
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // The divisors let each ramp end at exactly 1: pixel (6, 4) is {1, 1, 0.5, 1}.
            image.set(x, y, {x / 6.0f, y / 4.0f, 0.5f, (x + y) / 10.0f});
        }
    }
    image.set(0, 0, {-0.5f, 1.5f, 2.0f, -1.0f}); // out of range: written as 0 and 255
    image.write(dir / "layer.png");
    LayerImage back = LayerImage::read(dir / "layer.png");
    ASSERT_EQ(back.width(), 7);
    ASSERT_EQ(back.height(), 5);
    EXPECT_EQ(back.eightBit(), image.eightBit());
    EXPECT_EQ(back.at(0, 0), (LayerImage::Pixel{0, 1, 1, 0}));
    EXPECT_EQ(back.at(6, 4)[0], 1.0f);
    // 0.5 × 255 = 127.5 is stored as 128.
    EXPECT_EQ(back.at(3, 2)[2], 128.0f / 255.0f);

    // Writing again replaces the file whole; no temporary is left beside it.
    LayerImage(3, LayerImage::Pixel{1, 0, 0, 1}).write(dir / "layer.png");
    EXPECT_EQ(LayerImage::read(dir / "layer.png").width(), 3);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(LayerImageFilesTest, WhatIsNotAnImageFailsWithItsName) {
    test::TempDir dir;
    LayerImage(16, LayerImage::Pixel{0.2f, 0.4f, 0.6f, 1}).write(dir / "whole.png");
    const std::string whole = test::readFile(dir / "whole.png");
    // Keeps the start of a real PNG, so the failure comes from the missing rest and not from a
    // wrong signature.
    test::writeFile(dir / "half.png", whole.substr(0, whole.size() / 2));
    test::writeFile(dir / "notes.png", "not an image at all");
    test::writeFile(dir / "empty.png", "");
    std::filesystem::create_directory(dir / "folder.png");
    for (const char* name : {"half.png", "notes.png", "empty.png", "folder.png", "missing.png"}) {
        EXPECT_EQ(readFailure(dir / name), std::string("cannot read ") + name + " as an image");
    }
    EXPECT_THROW(LayerImage(4, LayerImage::Pixel{}).write(dir / "no-such-folder" / "x.png"), StoreError);
}
