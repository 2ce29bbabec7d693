#include "app/Chat/Pane/TranscriptSwap.hpp"

namespace korvanta::app {

TranscriptSwap& TranscriptSwap::shared() {
    static TranscriptSwap swap;
    return swap;
}

void TranscriptSwap::begin(const std::optional<TranscriptRetention::ID>& id) {
    if (id == last_) {
        return;
    }
    last_ = id;
    if (!id) {
        return;
    }
    if (open_) {
        Perf::end("transcriptSwap", *open_);
    }
    open_ = Perf::begin("transcriptSwap");
}

void TranscriptSwap::end() {
    if (open_) {
        Perf::end("transcriptSwap", *open_);
        open_.reset();
    }
}

} // namespace korvanta::app
