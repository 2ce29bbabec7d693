#include "core/Base/SystemFailure.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace korvanta;

namespace {

TEST(SystemFailure, SaysWhatFailedInTheSystemsEnglishWordsAndKeepsTheCode) {
    // The application runs under the user's locale; a German strerror must not leak into the text.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::string text;
    std::error_code code;
    bool caughtAsSystemError = false;
    try {
        throw SystemFailure(EROFS, "Cannot open /p/.korvanta/.lock");
    } catch (const std::system_error& error) {
        caughtAsSystemError = true;
        text = error.what();
        code = error.code();
    }
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(caughtAsSystemError);
    EXPECT_EQ(text, "Cannot open /p/.korvanta/.lock: Read-only file system") << (german ? "under de_DE" : "");
    EXPECT_EQ(code, std::errc::read_only_file_system);
    EXPECT_TRUE(code.category() == std::generic_category());
}

} // namespace
