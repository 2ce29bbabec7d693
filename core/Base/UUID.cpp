#include "core/Base/UUID.hpp"

#include <array>
#include <cstdint>
#include <random>

#include <cerrno>

#include <sys/random.h>

namespace korvanta {

namespace {

// Fills the bytes from the kernel's random source; false when it cannot.
bool kernelRandom(unsigned char* bytes, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::string UUID::make() {
    // The kernel's source rather than a library generator: it keeps no state per thread, so
    // identifiers made on pooled threads leave nothing behind.
    std::array<unsigned char, 16> bytes{};
    if (!kernelRandom(bytes.data(), bytes.size())) {
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<unsigned char>(device());
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace korvanta
