#pragma once

namespace korvanta::app {

// The session list's model, registered as the QML module Korvanta.History.
class HistoryTypes {
public:
    static constexpr const char* uri = "Korvanta.History";
    static void registerTypes();
};

} // namespace korvanta::app
