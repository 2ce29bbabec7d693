#pragma once

#include <optional>

#include "app/Base/Perf.hpp"
#include "app/Chat/Pane/TranscriptRetention.hpp"

namespace korvanta::app {

// Measures each switch of the chat column to another transcript: the "transcriptSwap" interval
// runs from the column asking for a transcript other than the last one asked for to the moment
// that transcript comes on screen. Asking for none forgets the last one and leaves a running
// interval open. The application has one (`shared`). GUI thread only.
class TranscriptSwap {
public:
    static TranscriptSwap& shared();

    void begin(const std::optional<TranscriptRetention::ID>& id);
    // The transcript asked for is on screen.
    void end();

    const std::optional<TranscriptRetention::ID>& last() const { return last_; }
    bool open() const { return open_.has_value(); }

private:
    std::optional<TranscriptRetention::ID> last_;
    std::optional<Perf::IntervalState> open_;
};

} // namespace korvanta::app
