#include "core/Base/ErrorText.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/Base/StoreError.hpp"

using namespace korvanta;

namespace {

TEST(ErrorText, NamesAFailureInTheSystemsWordsAndByNumber) {
    struct Row {
        int error;
        const char* words;
        const char* suffix;
    };
    const Row rows[] = {
        {EROFS, "Read-only file system", " (Read-only file system, errno 30)"},
        {ENOENT, "No such file or directory", " (No such file or directory, errno 2)"},
        {EACCES, "Permission denied", " (Permission denied, errno 13)"},
        {ENOSPC, "No space left on device", " (No space left on device, errno 28)"},
        {ELOOP, "Too many levels of symbolic links", " (Too many levels of symbolic links, errno 40)"},
        {4242, "Unknown error 4242", " (Unknown error 4242, errno 4242)"},
        {-1, "Unknown error -1", " (Unknown error -1, errno -1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(ErrorText::of(row.error), row.words);
        EXPECT_EQ(ErrorText::suffix(row.error), row.suffix);
        EXPECT_EQ(ErrorText::of(std::error_code(row.error, std::generic_category())), row.words);
        EXPECT_EQ(ErrorText::of(std::error_code(row.error, std::system_category())), row.words);
    }
    // An error of another kind keeps its own words.
    const std::error_code stream = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(ErrorText::of(stream), stream.message());
    // The store's system failures end the same way.
    EXPECT_EQ(StoreError::io("Cannot open /p/.korvanta/.lock" + StoreError::errnoSuffix(EROFS)).message(),
              "Cannot open /p/.korvanta/.lock (Read-only file system, errno 30)");
}

TEST(ErrorText, StaysEnglishWhateverTheLocaleSays) {
    // The application sets the user's locale at start; a German user's strerror is German.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string translated = std::strerror(EROFS);
    const std::string ours = ErrorText::of(EROFS);
    std::setlocale(LC_ALL, previous.c_str());
    if (!german) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
    }
    EXPECT_EQ(ours, "Read-only file system") << "the locale's text was " << translated;
}

} // namespace
