#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Generator/HTTPSession.hpp"
#include "core/Generator/ImageModelOption.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/ImageServiceRoots.hpp"

namespace korvanta {

// The catalogue of the image models each provider offers, with prices, and the check that an
// API key works. The network operations block their caller (run them off the interface thread)
// and keep nothing between calls.
class ImageModels {
public:
    // Time-out of the listing and of the key check.
    static constexpr double requestTimeout = 20;
    // Time-out of one price request.
    static constexpr double priceTimeout = 15;
    // The most price requests in flight at once.
    static constexpr std::size_t parallelPrices = 8;

    // The built-in OpenAI models, in menu order.
    static const std::vector<ImageModelOption>& openAI();
    // The ids of the models marked as tested (none).
    static const std::set<std::string>& tested();

    static std::optional<std::string> defaultModel(ImageProvider provider);
    // False for "gpt-image-2" and ids beginning "gpt-image-2-"; true for every other id.
    static bool openAIDrawsTransparency(std::string_view model);

    // The provider's models with their prices: none for codex and custom; the built-in list for
    // openai; OpenRouter's listing, filtered and sorted, for openrouter. Throws ImageFailure
    // (unavailable) for a bad answer and HTTPTransportError as it comes.
    static std::vector<ImageModelOption> list(ImageProvider provider, const std::optional<std::string>& baseURL,
                                              HTTPSession& session,
                                              const ImageServiceRoots& roots = ImageServiceRoots::standard(),
                                              double priceTimeout = ImageModels::priceTimeout);
    // Tries a key against the provider's API; returns normally on a 2xx answer. Throws as list.
    static void verifyKey(ImageProvider provider, const std::string& key, const std::optional<std::string>& baseURL,
                          HTTPSession& session, const ImageServiceRoots& roots = ImageServiceRoots::standard());

    // The options of an OpenRouter listing body: image input, raster output, sorted tested first,
    // then transparency first, then by lower-cased name; stable.
    static std::vector<ImageModelOption> openRouterModels(std::string_view body);
    // The options with the prices of root/<prefix><id>/endpoints, at most eight requests at once;
    // a price that cannot be had stays empty.
    static std::vector<ImageModelOption> priced(std::vector<ImageModelOption> options, const std::string& root,
                                                const std::string& prefix, HTTPSession& session,
                                                double timeout = ImageModels::priceTimeout);
};

} // namespace korvanta
