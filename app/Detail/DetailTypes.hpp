#pragma once

namespace korvanta::app {

// Registers the icon detail view's C++ types as the QML module Korvanta.Detail.
class DetailTypes {
public:
    static constexpr const char* uri = "Korvanta.Detail";
    static void registerTypes();
};

} // namespace korvanta::app
