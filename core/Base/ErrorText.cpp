#include "core/Base/ErrorText.hpp"

#include <cstring>

namespace korvanta {

std::string ErrorText::of(int error) {
    // strerror would follow LC_MESSAGES once the application has set its locale; the
    // description table is the untranslated one.
    if (const char* words = ::strerrordesc_np(error); words != nullptr) {
        return words;
    }
    return "Unknown error " + std::to_string(error);
}

std::string ErrorText::of(const std::error_code& error) {
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return of(error.value());
    }
    return error.message();
}

std::string ErrorText::suffix(int error) { return " (" + of(error) + ", errno " + std::to_string(error) + ")"; }

} // namespace korvanta
