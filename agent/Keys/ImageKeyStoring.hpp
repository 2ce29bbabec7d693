#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/Generator/ImageProvider.hpp"

namespace korvanta::agent {

// Where the image providers' API keys are kept: one key per provider, stored under the
// provider's raw value. Every call reads the store anew (nothing is cached) and may block;
// implementations are safe to call from any thread. Failures throw KeyStoreError.
class ImageKeyStoring {
public:
    virtual ~ImageKeyStoring() = default;

    // The stored key, or none.
    virtual std::optional<std::string> key(ImageProvider provider) = 0;
    // The mask of each provider that has a stored key.
    virtual std::map<ImageProvider, std::string> masks() = 0;
    // Stores the key as given, replacing the provider's earlier one.
    virtual void save(const std::string& key, ImageProvider provider) = 0;
    // Removes the provider's key; removing a key that is not there is no error.
    virtual void deleteKey(ImageProvider provider) = 0;
};

} // namespace korvanta::agent
