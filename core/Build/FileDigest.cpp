#include "core/Build/FileDigest.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/Base/RegularFile.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

namespace {

std::string lowerHex(const unsigned char* digest, unsigned int length) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

} // namespace

std::string sha256Hex(const std::filesystem::path& file) {
    // Opened without blocking, a regular file only: a FIFO in its place is refused at once.
    std::string reason;
    int error = 0;
    auto opened = RegularFile::open(file, RegularFile::Links::follow, &reason, &error);
    if (!opened) {
        throw StoreError::io("Cannot open " + file.string() +
                             (error == EINVAL ? ": " + reason : StoreError::errnoSuffix(error)));
    }
    const int fd = opened->fd();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw StoreError::io("Cannot start SHA-256 for " + file.string());
    }
    constexpr std::size_t chunk = 1 << 20;
    std::vector<unsigned char> buffer(chunk);
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            throw StoreError::io("Cannot read " + file.string() + StoreError::errnoSuffix(error));
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return lowerHex(digest, length);
}

std::string sha256HexOf(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1;
    // The digest leaves state behind for the calling thread (its error queue), freed only when the
    // thread ends while the library is still set up. Callers hash on worker threads that may end
    // after the library's clean-up at exit, so the state is given back at once.
    OPENSSL_thread_stop();
    if (!done) {
        throw StoreError::io("Cannot compute SHA-256");
    }
    return lowerHex(digest, length);
}

} // namespace korvanta
