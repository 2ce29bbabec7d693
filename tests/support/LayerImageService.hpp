#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.hpp"

namespace korvanta::test {

// A loopback images service that draws the layers of one small picture: a blue plate with a
// yellow sun in the middle and a white cloud up to the right. It answers an image request by
// what its prompt asks for (the ground, Dark's ground, the sun on magenta, the cloud on a clear
// background) and records the names it was asked for. It draws with the faults a review should
// find: the sun too small, the cloud tinted by the plate and with a grey rim.
class LayerImageService {
public:
    // The plan that splits the picture into those layers.
    static const char* plan();
    // The pick: the picture in the 1024 tile of a 1254 render, cut to the tile silhouette (PNG).
    static std::string pickPNG();

    LayerImageService();

    // "http://127.0.0.1:<port>/v1".
    std::string baseURL() const { return server_.url("/v1"); }
    std::vector<std::string> requests() const;

    // Seconds a clock of the test moves on with every image request.
    std::atomic<double> clock{0};
    std::atomic<double> secondsPerImage{0};
    // An HTTP status every request is answered with instead of an image (0: none).
    std::atomic<int> failWith{0};

private:
    LoopbackServer::Response answer(const LoopbackServer::Request& request);

    mutable std::mutex lock_;
    std::vector<std::string> asked_;
    LoopbackServer server_;
};

} // namespace korvanta::test
