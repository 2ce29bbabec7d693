#include "agent/ImageChoice/ImageModelGroup.hpp"

#include <algorithm>

#include "agent/ImageChoice/ImageModelTexts.hpp"
#include "core/Base/LocalizedCompare.hpp"

namespace korvanta::agent {

std::vector<ImageModelGroup> ImageModelGroup::byMaker(const std::vector<ImageModelOption>& options) {
    ImageModelGroup loose;
    std::vector<ImageModelGroup> makers;
    for (const auto& option : options) {
        auto maker = ImageModelTexts::maker(option);
        if (!maker) {
            loose.options.push_back(option);
            continue;
        }
        auto found = std::find_if(makers.begin(), makers.end(), [&](const ImageModelGroup& group) {
            return group.maker == maker;
        });
        if (found == makers.end()) {
            makers.push_back(ImageModelGroup{std::move(maker), {}});
            found = makers.end() - 1;
        }
        found->options.push_back(option);
    }
    std::stable_sort(makers.begin(), makers.end(), [](const ImageModelGroup& a, const ImageModelGroup& b) {
        return LocalizedCompare::compare(*a.maker, *b.maker) < 0;
    });
    std::vector<ImageModelGroup> groups;
    if (!loose.options.empty()) {
        groups.push_back(std::move(loose));
    }
    for (auto& group : makers) {
        groups.push_back(std::move(group));
    }
    return groups;
}

MenuParent ImageModelGroup::parent(const std::optional<std::string>& current) const {
    MenuParent result;
    result.title = maker.value_or(std::string());
    if (current) {
        auto found = std::find_if(options.begin(), options.end(),
                                  [&](const ImageModelOption& option) { return option.id == *current; });
        if (found != options.end()) {
            result.subtitle = ImageModelTexts::shortName(*found);
            result.checked = true;
        }
    }
    return result;
}

} // namespace korvanta::agent
