#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace korvanta::app {

class ThumbFolder;
class ThumbWriter;

// The thumbnail widths used recently, across runs: the `widths` file of the thumbnail folder
// holds at most 12 of them, newest first, one decimal per line (ThumbWidthsText). The first sighting of a width in
// a pipeline's life moves it to the front of the file (on the writer queue); later ones do
// nothing. Thread-safe.
class ThumbWidths {
public:
    static constexpr const char* fileName = "widths";

    ThumbWidths(std::shared_ptr<ThumbFolder> folder, ThumbWriter& writer);

    void note(int width);
    // The widths noted in this pipeline's life.
    std::set<int> seen() const;

    // The widths file of the folder (empty when missing or unreadable).
    static std::vector<int> read(ThumbFolder& folder);
    // Replaces the widths file through ".widths.<UUID>.tmp" and a rename.
    static void write(const std::vector<int>& widths, ThumbFolder& folder);

private:
    std::shared_ptr<ThumbFolder> folder_;
    ThumbWriter& writer_;
    mutable std::mutex mutex_;
    std::set<int> seen_;
};

} // namespace korvanta::app
