#pragma once

#include <string>

namespace korvanta::agent {

// Where the appearance renderer (`ictool`, or korvanta-ictool on Linux) was found.
struct IconComposerProbe {
    enum class Kind { found, checking, notFound };

    Kind kind = Kind::checking;
    std::string path; // found

    static IconComposerProbe found(std::string path) { return {Kind::found, std::move(path)}; }
    static IconComposerProbe checking() { return {}; }
    static IconComposerProbe notFound() { return {Kind::notFound, {}}; }

    friend bool operator==(const IconComposerProbe&, const IconComposerProbe&) = default;
};

} // namespace korvanta::agent
