#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>

namespace korvanta::app {

// What the application model needs of the requirement probes. Until the real model is given,
// the application model uses a stand-in that probes nothing.
class RequirementsPart {
public:
    virtual ~RequirementsPart() = default;
    virtual QObject* object() { return nullptr; }
    // While true the requirements sheet does not open by itself.
    virtual void setHoldsLaunchSheet(bool holds) = 0;
    // Once: runs the probes.
    virtual void start() = 0;
};

} // namespace korvanta::app
