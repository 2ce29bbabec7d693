#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <QString>

#include "core/Base/Environment.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/ImageSettings.hpp"

namespace korvanta::app {

// The custom endpoint's rows of the Image Model page, which no control edits: its base URL and its
// model as image.json sets them, and whether its key is found and where, in the order korvanta looks
// (the application's key store, then KORVANTA_CUSTOM_API_KEY in the login environment). A key is
// never shown, only its mask.
class CustomEndpointRows {
public:
    struct Row {
        QString value;
        QString detail;
        // "found", "missing" or "checking".
        QString state;

        bool operator==(const Row&) const = default;
    };

    // `settingsFile`: image.json as the page shows it; none while it is not known.
    static Row baseURL(const ImageSettings& settings, const std::optional<std::string>& settingsFile);
    // The model the endpoint is asked for (it has no default).
    static Row model(const ImageSettings& settings, const std::optional<std::string>& settingsFile);
    // `masks`: the key store's masks; `environment`: the login environment, none until read;
    // `storePlace`: where the store keeps the custom endpoint's key ("your keyring (…)").
    static Row key(const std::map<ImageProvider, std::string>& masks, const std::optional<Environment>& environment,
                   const QString& storePlace);
};

} // namespace korvanta::app
