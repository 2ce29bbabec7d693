// Feeds arbitrary bytes as a PNG file to the header reader and the transparency probe.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "core/Image/ImageProbe.hpp"
#include "core/Image/PNGHeader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("image-probe-fuzz", MFD_CLOEXEC);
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
    auto header = korvanta::PNGHeader::read(path);
    auto probe = korvanta::ImageProbe::read(path);
    if (probe && (!header || probe->header != *header || probe->clearShare < 0 || probe->clearShare > 1 ||
                  probe->cornerAlpha < 0 || probe->cornerAlpha > 255)) {
        __builtin_trap();
    }
    return 0;
}
