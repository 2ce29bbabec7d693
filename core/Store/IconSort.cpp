#include "core/Store/IconSort.hpp"

#include "core/Base/LocalizedCompare.hpp"

namespace korvanta {

std::string_view toText(IconSort sort) {
    switch (sort) {
    case IconSort::newest: return "newest";
    case IconSort::oldest: return "oldest";
    case IconSort::title: return "title";
    }
    return "newest";
}

std::optional<IconSort> iconSortFromText(std::string_view text) {
    for (IconSort sort : allIconSorts) {
        if (toText(sort) == text) {
            return sort;
        }
    }
    return std::nullopt;
}

bool precedes(IconSort sort, const IconSnapshot& a, const IconSnapshot& b, int titleOrder) {
    const Date& createdA = a.icon.created;
    const Date& createdB = b.icon.created;
    switch (sort) {
    case IconSort::newest:
        if (createdA != createdB) {
            return createdA > createdB;
        }
        break;
    case IconSort::oldest:
        if (createdA != createdB) {
            return createdA < createdB;
        }
        break;
    case IconSort::title:
        if (titleOrder != 0) {
            return titleOrder < 0;
        }
        if (createdA != createdB) {
            return createdA > createdB;
        }
        break;
    }
    if (a.icon.slug != b.icon.slug) {
        return a.icon.slug < b.icon.slug;
    }
    return a.setID < b.setID;
}

bool precedes(IconSort sort, const IconSnapshot& a, const IconSnapshot& b) {
    const int titleOrder = sort == IconSort::title ? LocalizedCompare::compare(a.icon.title, b.icon.title) : 0;
    return precedes(sort, a, b, titleOrder);
}

} // namespace korvanta
