#pragma once

class QQmlEngine;

namespace korvanta::app {

// The transcript's C++ for QML: the row kinds as the enum `ChatRowModel.Kind` in the module
// "Korvanta.Chat", and the bubble pills' image provider ("bubblepill") that the row delegates of
// "Korvanta.Rows" draw with. Registered once, before any window is loaded.
class ChatTypes {
public:
    static constexpr const char* uri = "Korvanta.Chat";
    static void registerTypes();
    static void install(QQmlEngine& engine);
};

} // namespace korvanta::app
