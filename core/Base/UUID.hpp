#pragma once

#include <string>

namespace korvanta {

// Random (version 4) UUIDs in their standard upper-case text form.
class UUID {
public:
    static std::string make();
};

} // namespace korvanta
