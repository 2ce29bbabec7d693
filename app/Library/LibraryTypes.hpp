#pragma once

namespace korvanta::app {

// Registers the library grid's C++ types as the QML module Korvanta.Library.
class LibraryTypes {
public:
    static constexpr const char* uri = "Korvanta.Library";
    static void registerTypes();
};

} // namespace korvanta::app
