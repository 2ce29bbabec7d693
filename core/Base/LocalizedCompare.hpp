#pragma once

#include <string>
#include <string_view>

namespace korvanta {

// The order in which texts are shown to the user, as a file manager sorts names: the rules of
// the user's locale (ICU's default locale), runs of digits compared by their value ("Icon 2"
// before "Icon 10"), and case and accents deciding only between texts that are otherwise the
// same. Texts are UTF-8. Safe from any thread (each thread keeps its own collator).
class LocalizedCompare {
public:
    // Negative when a orders before b, zero when they are the same under these rules, positive
    // otherwise.
    static int compare(std::string_view a, std::string_view b);

    // Bytes that order as the texts do under compare() when compared as plain strings; equal keys
    // for texts that are the same under it. For sorting many texts.
    static std::string sortKey(std::string_view text);
};

} // namespace korvanta
