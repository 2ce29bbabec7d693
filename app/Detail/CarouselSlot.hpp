#pragma once

#include <string>

#include <QString>

namespace korvanta::app {

// One slot of the detail view's carousel: the icon's concept render, or one build direction.
struct CarouselSlot {
    enum class Kind { concept_, build };

    Kind kind = Kind::concept_;
    // The build's direction; empty for the concept slot.
    std::string direction;

    static CarouselSlot conceptSlot() { return {}; }
    static CarouselSlot build(std::string direction) { return {Kind::build, std::move(direction)}; }

    bool isBuild() const { return kind == Kind::build; }
    // A stable name for views and models: "concept", or "build:" and the direction.
    QString key() const {
        return kind == Kind::concept_ ? QStringLiteral("concept") : QStringLiteral("build:") + QString::fromStdString(direction);
    }

    bool operator==(const CarouselSlot&) const = default;
};

} // namespace korvanta::app
