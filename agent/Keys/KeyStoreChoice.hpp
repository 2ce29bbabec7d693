#pragma once

#include <memory>

#include "agent/Keys/ImageKeyStoring.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The key store of a run: the Secret Service when one answers on the session bus, else the
// private key file in the support folder. Made once per run, off the GUI thread (asking the bus
// may take a few seconds), and shared by the broker and the image-model choice.
struct KeyStoreChoice {
    enum class Kind { secretService, file };

    Kind kind = Kind::file;
    std::shared_ptr<ImageKeyStoring> store;

    static KeyStoreChoice make(const Environment& environment);
};

} // namespace korvanta::agent
