#include "core/Base/SystemFailure.hpp"

#include "core/Base/ErrorText.hpp"

namespace korvanta {

SystemFailure::SystemFailure(int error, const std::string& what)
    : std::system_error(error, std::generic_category(), what), message_(what + ": " + ErrorText::of(error)) {}

} // namespace korvanta
