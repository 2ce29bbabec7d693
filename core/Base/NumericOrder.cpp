#include "core/Base/NumericOrder.hpp"

namespace korvanta {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

int NumericOrder::compare(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            std::size_t endB = j;
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // Compare the values: leading zeros dropped, then the longer run is larger.
            std::size_t startA = i;
            while (startA + 1 < endA && a[startA] == '0') {
                ++startA;
            }
            std::size_t startB = j;
            while (startB + 1 < endB && b[startB] == '0') {
                ++startB;
            }
            std::size_t lengthA = endA - startA;
            std::size_t lengthB = endB - startB;
            if (lengthA != lengthB) {
                return lengthA < lengthB ? -1 : 1;
            }
            int digits = a.substr(startA, lengthA).compare(b.substr(startB, lengthB));
            if (digits != 0) {
                return digits < 0 ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        // UTF-8 byte order is code point order.
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

} // namespace korvanta
