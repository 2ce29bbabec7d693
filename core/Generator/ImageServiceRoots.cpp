#include "core/Generator/ImageServiceRoots.hpp"

#include "core/Generator/ImageProvider.hpp"

namespace korvanta {

ImageServiceRoots ImageServiceRoots::standard() {
    return {defaultBaseURL(ImageProvider::openai).value_or(""), defaultBaseURL(ImageProvider::openrouter).value_or("")};
}

std::string ImageServiceRoots::publicPrices() const {
    std::string root = openrouter;
    while (!root.empty() && root.back() == '/') {
        root.pop_back();
    }
    return root + "/images/models";
}

} // namespace korvanta
