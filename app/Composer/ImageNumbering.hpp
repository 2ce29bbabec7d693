#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Composer/ComposerDraft.hpp"

namespace korvanta::app {

// The image numbers of one conversation: the highest number its sent messages used and the
// last number handed to a pill, so that no two images of the conversation share a number.
class ImageNumbering {
public:
    // Highest image number in the user rows of the conversation.
    std::int64_t sent() const { return sent_; }
    // The last number handed out to an image pill.
    std::int64_t last() const { return last_; }

    // A user row with this text joined the conversation.
    void noteSent(const std::string& text);
    // Records a number handed out elsewhere (never lowers the last one).
    void noteHandedOut(std::int64_t number);
    // Hands out the number of a newly loaded image: one more than the last, `sent` and
    // `draftHighest` (the largest number of the chat's current draft).
    std::int64_t next(std::int64_t draftHighest);
    // The conversation starts again: both numbers go back to 0.
    void reset();

    // The parts with their image pills renumbered: a pill keeps its number unless a sent
    // message used it already or another pill (of the parts or of `alongside`) holds it; a pill
    // that occurs twice keeps one number. New numbers exceed every number in use, `sent`, and
    // `draftHighest` (the largest number of the chat's current draft). The input is unchanged.
    std::vector<ComposerDraft::Part> distinct(const std::vector<ComposerDraft::Part>& parts,
                                              const std::vector<std::shared_ptr<const ComposerToken>>& alongside,
                                              std::int64_t draftHighest);

private:
    std::int64_t sent_ = 0;
    std::int64_t last_ = 0;
};

} // namespace korvanta::app
