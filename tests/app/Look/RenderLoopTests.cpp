#include "app/Look/RenderLoop.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

// The renderer strings of the drivers seen on Linux: Mesa's software rasterizers choose the
// basic loop, graphics hardware keeps Qt's choice.
TEST(RenderLoop, SoftwareRasterizersAreToldFromGraphicsHardware) {
    struct Case {
        const char* renderer;
        bool software;
    };
    for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                          Case{"softpipe", true},
                          Case{"Software Rasterizer", true},
                          Case{"Mesa DRI swrast", true},
                          Case{"LLVMPIPE (LLVM 17.0.0, 128 bits)", true},
                          Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                          Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
                          Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
                          Case{"virgl (Mesa Intel(R) Xe Graphics)", false},
                          Case{"", false}}) {
        EXPECT_EQ(RenderLoop::isSoftware(c.renderer), c.software) << c.renderer;
    }
}

} // namespace
} // namespace korvanta::app
