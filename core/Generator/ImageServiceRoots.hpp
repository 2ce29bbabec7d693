#pragma once

#include <string>

namespace korvanta {

// The API roots of the public image services. Every operation that talks to them takes its roots
// from here, so that tests can point them at a server on this computer; the tool and the
// application always use `standard()`.
struct ImageServiceRoots {
    // OpenAI's API root (its path is /v1).
    std::string openai;
    // OpenRouter's API root (its path is /api/v1).
    std::string openrouter;

    static ImageServiceRoots standard();
    // OpenRouter's public images-models listing, which also prices OpenAI's models.
    std::string publicPrices() const;
};

} // namespace korvanta
