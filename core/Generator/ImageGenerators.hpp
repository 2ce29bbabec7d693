#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Base/Environment.hpp"
#include "core/Generator/HTTPSession.hpp"
#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/ImageServiceRoots.hpp"
#include "core/Generator/ImageSettings.hpp"

namespace korvanta {

// Turns the image settings and the tool's per-call overrides into one ready generator.
class ImageGenerators {
public:
    struct Overrides {
        std::optional<ImageProvider> provider;
        std::optional<std::string> model;
        std::optional<std::string> baseURL;
        std::optional<std::string> quality;
    };

    // How long the key hand-over may take, and after how long the wait note is sent.
    static constexpr double keyPatience = 180;
    static constexpr double keySlowAfter = 5;

    // The settings with the overrides applied. Pure.
    static ImageSettings resolve(const ImageSettings& settings, const Overrides& overrides);

    // The generator for settings.provider. An HTTP provider's key comes from the application or
    // from the environment; the application hands the custom provider's key over only for the
    // base URL it keeps the key for (its own settings, not the image.json this environment
    // names), and a plain-http base URL is used only for this computer. Throws
    // ImageFailure::unavailable.
    static std::unique_ptr<ImageGenerator> make(const ImageSettings& settings, const Environment& environment,
                                                std::function<void(const std::string&)> onNote,
                                                const ImageServiceRoots& roots = ImageServiceRoots::standard(),
                                                std::shared_ptr<HTTPSession> session = HTTPSession::shared(),
                                                double keyPatience = ImageGenerators::keyPatience);

    // The scheme and host of an http or https URL; nothing for anything else.
    struct Address {
        std::string scheme;
        std::string host;
    };
    static std::optional<Address> address(const std::string& url);
    static bool isLoopbackHost(const std::string& host);
};

} // namespace korvanta
