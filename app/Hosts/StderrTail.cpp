/*
 * Keeps a bounded tail of a byte stream under a mutex, so one thread can append while another
 * reads the text.
 */
#include "app/Hosts/StderrTail.hpp"

#include <QString>

namespace korvanta::app {

void StderrTail::append(std::string_view chunk) {
    std::lock_guard guard(lock_);
    data_.append(chunk);
    if (data_.size() > limit) {
        // With 4000 bytes held and 200 more appended, the oldest 104 go. The cut may split a
        // multi-byte character, which text() then replaces.
        data_ = data_.substr(data_.size() - limit);
    }
}

std::string StderrTail::text() const {
    std::lock_guard guard(lock_);
    // QString::fromUtf8 replaces every invalid sequence with U+FFFD.
    return QString::fromUtf8(data_.data(), static_cast<qsizetype>(data_.size())).toStdString();
}

} // namespace korvanta::app
