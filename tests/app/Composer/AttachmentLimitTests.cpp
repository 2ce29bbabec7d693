/*
 * Checks the sentence that AttachmentLimit::note builds from a count of left-out pills and a noun,
 * row by row from one table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Composer/AttachmentLimit.hpp"

using namespace korvanta;
using namespace korvanta::app;

TEST(AttachmentLimitTest, NotesSpeakOfTheLeftOutPillsAndTheLimitOfEightImages) {
    struct Case {
        int count;
        const char* noun;
        std::optional<std::string> note;
    };
    // Nouns go in as singulars and gain their "s" from a count of 2 on, together with "were" for
    // "was". Zero and below give nullopt, not an empty string.
    const std::vector<Case> cases{
        {-2, "image", std::nullopt},
        {0, "icon", std::nullopt},
        {1, "image", "1 image was left out. A message takes 8 images at most."},
        {1, "icon", "1 icon was left out. A message takes 8 images at most."},
        {2, "image", "2 images were left out. A message takes 8 images at most."},
        {3, "icon", "3 icons were left out. A message takes 8 images at most."},
        {12, "image", "12 images were left out. A message takes 8 images at most."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.count) + " " + entry.noun);
        EXPECT_EQ(AttachmentLimit::note(entry.count, entry.noun), entry.note);
    }
}
