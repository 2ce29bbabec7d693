#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// The shape of requests and answers of an images HTTP API.
enum class ImageAPIDialect { openai, openrouter };

std::string rawValue(ImageAPIDialect dialect);
std::optional<ImageAPIDialect> imageAPIDialect(std::string_view raw);

} // namespace korvanta
