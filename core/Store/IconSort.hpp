#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/Store/IconSnapshot.hpp"

namespace korvanta {

// The order of the library's icons. Coded as its raw value ("newest", "oldest", "title"), as the
// user default "gridSort" keeps it.
enum class IconSort { newest, oldest, title };

inline constexpr std::array<IconSort, 3> allIconSorts{IconSort::newest, IconSort::oldest, IconSort::title};

std::string_view toText(IconSort sort);
std::optional<IconSort> iconSortFromText(std::string_view text);

// Whether snapshot a comes before snapshot b under the sort: newest or oldest creation first,
// or titles in the localized order (equal titles newest first). Ties go by slug, then by set id.
bool precedes(IconSort sort, const IconSnapshot& a, const IconSnapshot& b);

// The same with the titles' order already known (negative, zero or positive, as
// LocalizedCompare::compare answers); used where titles are compared by sort keys.
bool precedes(IconSort sort, const IconSnapshot& a, const IconSnapshot& b, int titleOrder);

} // namespace korvanta
