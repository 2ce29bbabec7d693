#include "core/Base/StateCoding.hpp"

#include <cmath>

#include "core/Base/JSONDecode.hpp"
#include "core/Base/JSONReader.hpp"
#include "core/Base/JSONWriter.hpp"

namespace korvanta {

using namespace std::chrono;

std::string StateCoding::encode(const nlohmann::json& value) { return JSONWriter::pretty(value) + "\n"; }

nlohmann::json StateCoding::parse(std::string_view bytes) {
    if (auto value = JSONReader::read(bytes)) {
        return std::move(*value);
    }
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecode::Error(std::string("The data isn't valid JSON: ") + error.what());
    }
}

namespace {

void appendPadded(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) {
        out += '-';
    }
    for (int i = static_cast<int>(digits.size()); i < width; ++i) {
        out += '0';
    }
    out += digits;
}

bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

} // namespace

Date StateCoding::wholeSeconds(Date date) { return time_point_cast<Date::duration>(floor<seconds>(date)); }

std::string StateCoding::formatDate(Date date) {
    auto secs = floor<seconds>(date);
    auto days = floor<std::chrono::days>(secs);
    year_month_day ymd{days};
    hh_mm_ss<seconds> time{secs - days};
    std::string out;
    out.reserve(20);
    appendPadded(out, static_cast<int>(ymd.year()), 4);
    out += '-';
    appendPadded(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    appendPadded(out, static_cast<unsigned>(ymd.day()), 2);
    out += 'T';
    appendPadded(out, time.hours().count(), 2);
    out += ':';
    appendPadded(out, time.minutes().count(), 2);
    out += ':';
    appendPadded(out, time.seconds().count(), 2);
    out += 'Z';
    return out;
}

namespace {

// An ISO 8601 date-time in UTC: the date, "T", the time, an optional fraction of a second, and
// then "Z", or (when `offsets`) a numeric offset "+hh:mm" or "-hh:mm" from UTC. With offsets
// the second may be 60, a leap second, which counts as the first second of the next minute.
std::optional<Date> parseDateTime(std::string_view text, bool offsets) {
    std::size_t at = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readDigits(text, at, 4, y) || !expect(text, at, '-') || !readDigits(text, at, 2, mo) ||
        !expect(text, at, '-') || !readDigits(text, at, 2, d) || !expect(text, at, 'T') ||
        !readDigits(text, at, 2, h) || !expect(text, at, ':') || !readDigits(text, at, 2, mi) ||
        !expect(text, at, ':') || !readDigits(text, at, 2, s)) {
        return std::nullopt;
    }
    nanoseconds fraction{0};
    if (expect(text, at, '.')) {
        std::size_t start = at;
        long long nanos = 0;
        int scale = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (scale < 9) {
                nanos = nanos * 10 + (text[at] - '0');
                ++scale;
            }
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
        while (scale < 9) {
            nanos *= 10;
            ++scale;
        }
        fraction = nanoseconds{nanos};
    }
    long long offset = 0;
    if (offsets && at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const bool behind = text[at] == '-';
        ++at;
        int oh = 0, om = 0;
        if (!readDigits(text, at, 2, oh) || !expect(text, at, ':') || !readDigits(text, at, 2, om) || oh > 23 ||
            om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600LL + om * 60LL) * (behind ? -1 : 1);
    } else if (!expect(text, at, 'Z')) {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > (offsets ? 60 : 59)) {
        return std::nullopt;
    }
    // A date holds about 292 years of nanoseconds around 1970; later or earlier texts are refused
    // rather than overflowing.
    auto wholeSeconds =
        floor<seconds>(sys_days{ymd}.time_since_epoch()).count() + h * 3600LL + mi * 60LL + s - offset;
    if (wholeSeconds < -9'000'000'000LL || wholeSeconds > 9'000'000'000LL) {
        return std::nullopt;
    }
    auto tp = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s - offset} + fraction;
    return time_point_cast<Date::duration>(tp);
}

} // namespace

std::optional<Date> StateCoding::parseDate(std::string_view text) { return parseDateTime(text, false); }

std::optional<Date> StateCoding::parseInternetDate(std::string_view text) { return parseDateTime(text, true); }

std::optional<Date> StateCoding::dateFromSeconds(double value) {
    // system_clock holds about ±292 years of nanoseconds around 1970.
    if (!std::isfinite(value) || value < -9.0e9 || value > 9.0e9) {
        return std::nullopt;
    }
    auto nanos = static_cast<long long>(std::floor(value * 1e9));
    return Date{duration_cast<Date::duration>(nanoseconds{nanos})};
}

double StateCoding::secondsSince1970(Date date) {
    return duration<double>(date.time_since_epoch()).count();
}

} // namespace korvanta
