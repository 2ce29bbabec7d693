// Feeds arbitrary bytes, as an images API would answer them, to every reader of those answers:
// the reply (images, usage, cost), the failure classification of both dialects and its body
// readers, the models listing with its capabilities and options, and the price of an endpoints
// listing. None may crash; every answer must be a consistent one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Generator/HTTPImageGen.hpp"
#include "core/Generator/ImageModels.hpp"
#include "core/Generator/ImagePrice.hpp"
#include "core/Generator/OpenRouterCapabilities.hpp"

using namespace korvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        const HTTPImageGen::Reply reply = HTTPImageGen::Reply::parse(body, ImageProvider::openrouter, "m");
        if (reply.images.size() > size) {
            __builtin_trap();
        }
    } catch (const ImageFailure& failure) {
        if (failure.kind() != ImageFailure::Kind::noImage || failure.description().empty()) {
            __builtin_trap();
        }
    }
    // The body is read once; each status and dialect is classified from what it says.
    const HTTPImageGen::ErrorBody error = HTTPImageGen::ErrorBody::read(body);
    for (int status : {400, 401, 402, 403, 404, 408, 429, 500, 418}) {
        for (auto dialect : {ImageAPIDialect::openai, ImageAPIDialect::openrouter}) {
            const auto failure = HTTPImageGen::failure(status, error, ImageProvider::custom, dialect, "m");
            if (failure && failure->kind() != ImageFailure::Kind::limit && failure->description().empty()) {
                __builtin_trap();
            }
        }
    }
    (void)error.reason();
    for (const auto& entry : OpenRouterCapabilities::entries(body)) {
        const OpenRouterCapabilities capabilities = OpenRouterCapabilities::fromEntry(entry);
        for (const auto& [name, range] : capabilities.ranges) {
            if (range.upper < range.lower || !capabilities.fields.contains(name)) {
                __builtin_trap();
            }
        }
        (void)capabilities.resolution();
        (void)capabilities.drawsRaster();
    }
    for (const ImageModelOption& option : ImageModels::openRouterModels(body)) {
        if (option.id.empty() || !option.transparency) {
            __builtin_trap();
        }
    }
    if (const auto price = ImagePrice::parse(body)) {
        if (price->perImage.has_value() == price->perMillionTokens.has_value() ||
            (price->perImage && price->perImage->lower > price->perImage->upper)) {
            __builtin_trap();
        }
        (void)price->label();
    }
    return 0;
}
