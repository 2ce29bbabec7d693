#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/Generator/ImageAPIDialect.hpp"

namespace korvanta {

// The image providers, in the order they are listed everywhere.
enum class ImageProvider { codex, openai, openrouter, custom };

constexpr std::array<ImageProvider, 4> allImageProviders{ImageProvider::codex, ImageProvider::openai,
                                                         ImageProvider::openrouter, ImageProvider::custom};

std::string rawValue(ImageProvider provider);
std::optional<ImageProvider> imageProvider(std::string_view raw);

// The provider's name in messages and in the application.
std::string displayName(ImageProvider provider);
// The tool name its generator reports.
std::string toolName(ImageProvider provider);
// Whether it needs an API key (every provider but codex).
bool usesKey(ImageProvider provider);
// KORVANTA_<RAW>_API_KEY; none for codex.
std::optional<std::string> keyVariable(ImageProvider provider);
// The request shape it always speaks; none for codex and custom (the settings say).
std::optional<ImageAPIDialect> dialect(ImageProvider provider);
// The API root it always uses; none for codex and custom.
std::optional<std::string> defaultBaseURL(ImageProvider provider);

} // namespace korvanta
