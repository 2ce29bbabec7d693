// Probes arbitrary bytes as a PNG file twice, once with the one-shot libdeflate reader allowed
// and once with libpng alone: the two must give the same answer, to the last bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "core/Image/ImageProbe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("image-probe-decoder-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) {
        return 0;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    using korvanta::ImageProbe;
    auto fastest = ImageProbe::read(path, ImageProbe::Decoder::fastest);
    auto libpng = ImageProbe::read(path, ImageProbe::Decoder::libpng);
    if (fastest.has_value() != libpng.has_value()) {
        __builtin_trap();
    }
    if (fastest && (fastest->header != libpng->header || fastest->isTransparent != libpng->isTransparent ||
                    std::memcmp(&fastest->cornerAlpha, &libpng->cornerAlpha, sizeof(double)) != 0 ||
                    std::memcmp(&fastest->clearShare, &libpng->clearShare, sizeof(double)) != 0)) {
        __builtin_trap();
    }
    return 0;
}
