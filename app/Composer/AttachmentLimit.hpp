#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Composer/ComposerDraft.hpp"

namespace korvanta::app {

// How many pills one message may carry, and which of a batch of new pills still fit. Pills with
// the same attachment key count once; images that were granted room and are still loading count
// as well. The chat engine applies the answers and shows the notes.
class AttachmentLimit {
public:
    AttachmentLimit() = delete;

    // Attachments a message takes at most.
    static constexpr int limit = 8;

    // The composer's note about `count` pills that were left out, speaking of `noun`s ("image" or
    // "icon"); nothing when none was.
    static std::optional<std::string> note(int count, std::string_view noun);

    struct Admitted {
        std::vector<std::shared_ptr<const ComposerToken>> tokens;
        int leftOut = 0;
    };
    // The tokens that fit beside the draft, in input order. A token whose key the draft (or an
    // earlier admitted token) holds uses no room.
    static Admitted admit(const ComposerDraft& draft, int loading,
                          const std::vector<std::shared_ptr<const ComposerToken>>& tokens);

    struct Fitted {
        ComposerDraft draft;
        int leftOut = 0;
    };
    // The parts with every pill that does not fit beside the draft taken out; text stays.
    static Fitted fit(const ComposerDraft& draft, int loading, const std::vector<ComposerDraft::Part>& parts);

    // How many of `count` new images may load beside the draft (never below 0).
    static int room(const ComposerDraft& draft, int loading, int count);

    // The after draft holds fewer distinct attachments than the before draft.
    static bool pillRemoved(const ComposerDraft& before, const ComposerDraft& after);
};

} // namespace korvanta::app
