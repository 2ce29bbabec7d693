#pragma once

#include <clocale>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace korvanta::test {

// Switches the C locale to German (comma as decimal separator) for one scope, as a user's
// environment would after the application called setlocale(LC_ALL, "").
class GermanLocale {
public:
    GermanLocale() {
        if (const char* current = std::setlocale(LC_ALL, nullptr)) {
            previous_ = current;
        }
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = true;
                break;
            }
        }
    }
    ~GermanLocale() { std::setlocale(LC_ALL, previous_.empty() ? "C" : previous_.c_str()); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    // The locale is set and really writes numbers with a decimal comma.
    bool active() const {
        if (!active_) {
            return false;
        }
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 3.25);
        return std::string(buffer) == "3,2" || std::string(buffer) == "3,3";
    }

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace korvanta::test
