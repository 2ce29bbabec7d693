#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/ImageChoice/MenuParent.hpp"
#include "core/Generator/ImageModelOption.hpp"

namespace korvanta::agent {

// The options of one maker, or the options without a maker, in the order they were listed.
struct ImageModelGroup {
    std::optional<std::string> maker;
    std::vector<ImageModelOption> options;

    // The maker, or the empty text for the group without one.
    std::string id() const { return maker.value_or(std::string()); }

    // Groups of a list: first the options without a maker (when there are any), then one group
    // per maker, makers in the order a file manager sorts names ("maker9" before "maker10").
    static std::vector<ImageModelGroup> byMaker(const std::vector<ImageModelOption>& options);

    // The submenu item's look: titled by the maker, checked and subtitled with the short name
    // of the option whose id is `current`.
    MenuParent parent(const std::optional<std::string>& current) const;

    friend bool operator==(const ImageModelGroup&, const ImageModelGroup&) = default;
};

} // namespace korvanta::agent
