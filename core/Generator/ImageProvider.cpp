#include "core/Generator/ImageProvider.hpp"

namespace korvanta {

std::string rawValue(ImageProvider provider) {
    switch (provider) {
    case ImageProvider::codex: return "codex";
    case ImageProvider::openai: return "openai";
    case ImageProvider::openrouter: return "openrouter";
    case ImageProvider::custom: return "custom";
    }
    return "codex";
}

std::optional<ImageProvider> imageProvider(std::string_view raw) {
    for (auto provider : allImageProviders) {
        if (rawValue(provider) == raw) {
            return provider;
        }
    }
    return std::nullopt;
}

std::string displayName(ImageProvider provider) {
    switch (provider) {
    case ImageProvider::codex: return "Codex";
    case ImageProvider::openai: return "OpenAI";
    case ImageProvider::openrouter: return "OpenRouter";
    case ImageProvider::custom: return "Custom endpoint";
    }
    return "Codex";
}

std::string toolName(ImageProvider provider) {
    switch (provider) {
    case ImageProvider::codex: return "codex-image-gen";
    case ImageProvider::openai: return "openai-images";
    case ImageProvider::openrouter: return "openrouter-images";
    case ImageProvider::custom: return "custom-images";
    }
    return "codex-image-gen";
}

bool usesKey(ImageProvider provider) { return provider != ImageProvider::codex; }

std::optional<std::string> keyVariable(ImageProvider provider) {
    if (!usesKey(provider)) {
        return std::nullopt;
    }
    std::string upper;
    for (char c : rawValue(provider)) {
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return "KORVANTA_" + upper + "_API_KEY";
}

std::optional<ImageAPIDialect> dialect(ImageProvider provider) {
    switch (provider) {
    case ImageProvider::openai: return ImageAPIDialect::openai;
    case ImageProvider::openrouter: return ImageAPIDialect::openrouter;
    default: return std::nullopt;
    }
}

std::optional<std::string> defaultBaseURL(ImageProvider provider) {
    switch (provider) {
    case ImageProvider::openai: return "https://api.openai.com/v1";
    case ImageProvider::openrouter: return "https://openrouter.ai/api/v1";
    default: return std::nullopt;
    }
}

} // namespace korvanta
