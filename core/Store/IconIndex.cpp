#include "core/Store/IconIndex.hpp"

#include <algorithm>
#include <charconv>

#include "core/Base/FileStamp.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta {

namespace {

constexpr std::string_view header = "korvanta icon index 1\n";

// Reads the text up to the next space or line feed.
std::string_view word(std::string_view& text) {
    std::size_t end = text.find_first_of(" \n");
    std::string_view taken = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return taken;
}

// A space (or, for the last word of a line, a line feed) must follow.
bool skip(std::string_view& text, char separator) {
    if (text.empty() || text.front() != separator) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

template <typename Number>
bool number(std::string_view& text, Number& out) {
    std::string_view digits = word(text);
    if (digits.empty()) {
        return false;
    }
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return error == std::errc() && end == digits.data() + digits.size() && skip(text, ' ');
}

bool nanoseconds(std::int64_t value) { return value >= 0 && value < 1'000'000'000; }

void append(std::string& out, std::int64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
    out.push_back(' ');
}

void append(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
    out.push_back(' ');
}

} // namespace

IconIndex::Stamp IconIndex::Stamp::of(const struct ::stat& info) {
    return Stamp{static_cast<std::uint64_t>(info.st_ino),
                 static_cast<std::int64_t>(info.st_size),
                 static_cast<std::int64_t>(info.st_mtim.tv_sec),
                 static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                 static_cast<std::int64_t>(info.st_ctim.tv_sec),
                 static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

IconIndex IconIndex::of(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.slug < b.slug; });
    IconIndex index;
    index.entries.reserve(entries.size());
    for (auto& entry : entries) {
        if (!index.entries.empty() && index.entries.back().slug == entry.slug) {
            index.entries.back() = std::move(entry);
        } else {
            index.entries.push_back(std::move(entry));
        }
    }
    return index;
}

const IconIndex::Entry* IconIndex::find(std::string_view slug) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), slug,
                                  [](const Entry& entry, std::string_view key) { return entry.slug < key; });
    return found != entries.end() && found->slug == slug ? &*found : nullptr;
}

std::string IconIndex::encoded() const {
    std::string out(header);
    out.reserve(header.size() + entries.size() * 72 + 16);
    for (const auto& entry : entries) {
        out.push_back(static_cast<char>(entry.state));
        out.push_back(' ');
        append(out, entry.stamp.inode);
        append(out, entry.stamp.size);
        append(out, entry.stamp.modifiedSeconds);
        append(out, entry.stamp.modifiedNanoseconds);
        append(out, entry.stamp.changedSeconds);
        append(out, entry.stamp.changedNanoseconds);
        out += entry.slug;
        out.push_back('\n');
    }
    out += "end ";
    out += std::to_string(entries.size());
    out.push_back('\n');
    return out;
}

std::optional<IconIndex> IconIndex::decoded(std::string_view text) {
    if (!text.starts_with(header)) {
        return std::nullopt;
    }
    text.remove_prefix(header.size());
    IconIndex index;
    index.entries.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    while (!text.starts_with("end ")) {
        Entry entry;
        if (text.size() < 2 || text[1] != ' ') {
            return std::nullopt;
        }
        switch (text.front()) {
        case 'l':
            entry.state = State::live;
            break;
        case 'a':
            entry.state = State::archived;
            break;
        case '-':
            entry.state = State::none;
            break;
        default:
            return std::nullopt;
        }
        text.remove_prefix(2);
        Stamp& stamp = entry.stamp;
        if (!number(text, stamp.inode) || !number(text, stamp.size) || !number(text, stamp.modifiedSeconds) ||
            !number(text, stamp.modifiedNanoseconds) || !number(text, stamp.changedSeconds) ||
            !number(text, stamp.changedNanoseconds) || stamp.size < 0 || !nanoseconds(stamp.modifiedNanoseconds) ||
            !nanoseconds(stamp.changedNanoseconds)) {
            return std::nullopt;
        }
        std::string_view slug = word(text);
        if (!Slug::isValid(slug) || !skip(text, '\n')) {
            return std::nullopt;
        }
        // In order and each slug once, so a lookup can halve its way there.
        if (!index.entries.empty() && !(index.entries.back().slug < slug)) {
            return std::nullopt;
        }
        entry.slug = slug;
        index.entries.push_back(std::move(entry));
    }
    text.remove_prefix(4);
    std::size_t count = 0;
    std::string_view digits = word(text);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || text != "\n" ||
        count != index.entries.size()) {
        return std::nullopt;
    }
    return index;
}

bool IconIndex::lasting(const struct ::stat& info, const struct ::timespec& now) {
    return !FileStamp::recent(info.st_mtim, now) && !FileStamp::recent(info.st_ctim, now);
}

} // namespace korvanta
