#include "core/Generator/ImageFailure.hpp"

namespace korvanta {

std::string ImageFailure::description() const {
    if (kind_ == Kind::limit) {
        return limit_.message(std::chrono::system_clock::now());
    }
    return text_;
}

const char* ImageFailure::what() const noexcept {
    try {
        shown_ = description();
    } catch (...) {
        shown_ = text_;
    }
    return shown_.c_str();
}

} // namespace korvanta
