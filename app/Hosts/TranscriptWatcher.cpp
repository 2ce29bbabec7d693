#include "app/Hosts/TranscriptWatcher.hpp"

#include <utility>

namespace korvanta::app {

TranscriptWatcher::TranscriptWatcher(std::filesystem::path folder, Handler handler)
    : folder_(folder),
      watcher_(std::move(folder), 0, latency, [handler = std::move(handler)](FolderWatcher::Batch batch) {
          // A folder that went away reports nothing until it is back with its entries.
          if (!batch.paths.empty()) {
              handler(std::move(batch.paths));
          }
      }) {}

TranscriptWatcher::~TranscriptWatcher() = default;

void TranscriptWatcher::start() { watcher_.start(); }

void TranscriptWatcher::stop() { watcher_.stop(); }

} // namespace korvanta::app
