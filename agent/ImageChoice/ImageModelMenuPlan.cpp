#include "agent/ImageChoice/ImageModelMenuPlan.hpp"

#include <algorithm>

namespace korvanta::agent {

ImageModelMenuPlan::ImageModelMenuPlan(const std::vector<ImageModelOption>& options,
                                       const std::optional<std::string>& current) {
    if (current && std::none_of(options.begin(), options.end(),
                                [&](const ImageModelOption& option) { return option.id == *current; })) {
        stale = current;
    }
    std::vector<ImageModelOption> others;
    for (const auto& option : options) {
        (option.tested ? recommended : others).push_back(option);
    }
    const std::vector<ImageModelOption>& below = recommended.empty() ? options : others;
    auto groups = ImageModelGroup::byMaker(below);
    if (below.size() > flatLimit && groups.size() >= 2) {
        rest.kind = Rest::Kind::byMaker;
        rest.groups = std::move(groups);
    } else {
        rest.kind = Rest::Kind::flat;
        rest.options = below;
    }
}

} // namespace korvanta::agent
