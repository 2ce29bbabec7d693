#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/Environment.hpp"
#include "core/Generator/HTTPSession.hpp"
#include "core/Generator/ImageAPIDialect.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/ImageUsage.hpp"
#include "core/Generator/OpenRouterCapabilities.hpp"
#include "core/Generator/RenderBudget.hpp"

namespace korvanta {

// The image back-end of the providers that speak an images HTTP API (openai, openrouter and
// custom): sends the request, retries what is worth retrying, and writes every returned image as
// a square PNG of the render side into the output folder.
class HTTPImageGen : public ImageGenerator {
public:
    // The most HTTP requests one render has in flight at once.
    static constexpr std::int64_t parallelRequests = 4;
    // Side of every written render.
    static constexpr std::int64_t renderSide = 1254;
    // The longest wait a Retry-After header can ask for.
    static constexpr double retryAfterLimit = 60;
    // Time-out of the capability listing.
    static constexpr double listingTimeout = 15;

    // One successful answer.
    struct Reply {
        // Encoded image files, in answer order.
        std::vector<std::string> images;
        std::optional<ImageUsage> usage;
        std::optional<double> cost;

        // Reads an answer body; throws ImageFailure::noImage for a body that is no JSON object and
        // for a vector answer. Items without a decodable b64_json are skipped.
        static Reply parse(std::string_view body, ImageProvider provider, const std::string& model);
        // The member-wise sum; nothing for an empty list.
        static std::optional<ImageUsage> total(const std::vector<ImageUsage>& usages);
    };

    // Per-model OpenRouter capabilities, shared by copies of one generator. An entry without
    // capabilities records that the lookup found none; it is never retried while the cache lives.
    struct CapabilityCache {
        std::mutex lock;
        std::map<std::string, std::optional<OpenRouterCapabilities>> table;
    };

    ImageProvider provider = ImageProvider::custom;
    // API root; request paths are appended to it.
    std::string baseURL;
    ImageAPIDialect dialect = ImageAPIDialect::openai;
    std::string key;
    std::optional<std::string> defaultModel;
    std::optional<std::string> quality;
    Environment environment;
    std::shared_ptr<HTTPSession> session;
    // Progress notes; called from any thread, also concurrently.
    std::function<void(const std::string&)> onNote;
    // Seconds to wait before each retry; its length is the number of retries.
    std::vector<double> backoff;
    // Every wait actually slept is the announced one times this (tests shorten the waits).
    double waitScale = 1;
    // The environment variable the key came from, when it did not come from the application
    // (a rejected key then names it instead of Korvanta's settings). A key the application handed
    // over is sent straight to the API, never through a proxy the environment names.
    std::optional<std::string> keyVariableUsed;

    HTTPImageGen(ImageProvider provider, std::string baseURL, ImageAPIDialect dialect, std::string key,
                 std::optional<std::string> defaultModel, std::optional<std::string> quality, Environment environment,
                 std::shared_ptr<HTTPSession> session, std::function<void(const std::string&)> onNote,
                 std::vector<double> backoff);

    const std::shared_ptr<CapabilityCache>& capabilityCache() const { return capabilityCache_; }

    std::string tool() const override;
    ImageResult run(const ImageRequest& request) override;
    bool drawsTransparency(const std::optional<std::string>& model) const override;

    // The steps of a render, each usable alone.
    std::vector<Reply> variants(const ImageRequest& request, const std::string& model,
                                const std::optional<OpenRouterCapabilities>& capabilities) const;
    // One request with its retries. Each try gets the request's time-out cut to what is left
    // before the deadline; a try the deadline cut short throws RenderBudget::Spent. A try that
    // timed out or lost its connection may have been drawn (and billed), so it is tried again
    // only when what is left holds a whole new try.
    Reply fetch(const HTTPRequest& request, const std::string& model,
                const RenderBudget::Deadline& deadline = std::nullopt) const;
    std::string send(const HTTPRequest& request, const std::string& model,
                     const RenderBudget::Deadline& deadline = std::nullopt) const;
    // "OpenAI (api.openai.com)", "Custom endpoint (127.0.0.1:8765)": the provider and where it is.
    std::string endpointName() const;
    std::optional<OpenRouterCapabilities> capabilities(const std::string& model) const;

    // What goes on the wire for one request.
    HTTPRequest urlRequest(const ImageRequest& request, const std::string& model,
                           const std::optional<OpenRouterCapabilities>& capabilities) const;
    static void openRouterFields(nlohmann::json& body, const ImageRequest& request,
                                 const std::optional<std::string>& quality,
                                 const std::optional<OpenRouterCapabilities>& capabilities);
    static std::string openAISize(const std::string& model);
    // "data:<type>;base64,<bytes>" of a reference image whose content is PNG, JPEG or WebP, the
    // media type taken from the content. Throws ImageFailure::invalidRequest.
    static std::string dataURL(const std::filesystem::path& file);
    // `root` with `path` appended as further path components.
    static std::string appendingPath(const std::string& root, const std::string& path);

    // What a non-2xx answer's body says, read once: the message, the error's code (or type), its
    // numeric status and its metadata (an empty object when it has none).
    struct ErrorBody {
        std::optional<std::string> message;
        std::optional<std::string> code;
        std::optional<std::int64_t> status;
        nlohmann::json metadata = nlohmann::json::object();

        static ErrorBody read(std::string_view body);
        // The message, or "no reason given", with the upstream provider's name when it gave one.
        std::string reason() const;
    };

    // What a non-2xx answer means: a failure, or nothing when it is worth retrying. The custom
    // endpoint's failures name `settingsPath`, the image.json its model is set in.
    static std::optional<ImageFailure> failure(int status, std::string_view body, ImageProvider provider,
                                               ImageAPIDialect dialect, const std::string& model,
                                               const std::string& settingsPath = {});
    static std::optional<ImageFailure> failure(int status, const ErrorBody& body, ImageProvider provider,
                                               ImageAPIDialect dialect, const std::string& model,
                                               const std::string& settingsPath = {});
    static std::optional<nlohmann::json> errorObject(std::string_view body);
    static std::optional<std::string> message(std::string_view body);
    static std::optional<std::string> errorCode(std::string_view body);
    static nlohmann::json errorMetadata(std::string_view body);
    static std::optional<std::int64_t> errorStatus(std::string_view body);
    static std::string reason(std::string_view body);

    // Refuses a render the model cannot do. Throws ImageFailure::invalidRequest.
    static void check(const ImageRequest& request, const std::string& model, const OpenRouterCapabilities& capabilities);

private:
    void note(const std::string& text) const;
    // failure() for this generator, a rejected key naming where it came from.
    std::optional<ImageFailure> failureFor(int status, std::string_view body, const std::string& model) const;

    std::shared_ptr<CapabilityCache> capabilityCache_;
};

} // namespace korvanta
