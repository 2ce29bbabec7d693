#include "core/Base/JSONReader.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace korvanta {

namespace {

using json = nlohmann::json;

constexpr int maxDepth = 256;

class Reader {
public:
    Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

    bool value(json& out) {
        skipSpace();
        if (p_ == end_) {
            return false;
        }
        switch (*p_) {
        case '{':
            return object(out);
        case '[':
            return array(out);
        case '"': {
            std::string text;
            if (!string(text)) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        case 't':
            out = true;
            return word("true");
        case 'f':
            out = false;
            return word("false");
        case 'n':
            out = nullptr;
            return word("null");
        default:
            return number(out);
        }
    }

    bool atEnd() {
        skipSpace();
        return p_ == end_;
    }

private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    bool take(char c) {
        skipSpace();
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool word(std::string_view text) {
        if (static_cast<std::size_t>(end_ - p_) < text.size() || std::string_view(p_, text.size()) != text) {
            return false;
        }
        p_ += text.size();
        return true;
    }

    bool object(json& out) {
        if (++depth_ > maxDepth) {
            return false;
        }
        ++p_;
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        if (take('}')) {
            --depth_;
            return true;
        }
        do {
            skipSpace();
            std::string key;
            if (p_ == end_ || *p_ != '"' || !string(key) || !take(':')) {
                return false;
            }
            json member;
            if (!value(member)) {
                return false;
            }
            // Written sorted, members go in at the end; the last of two equal keys stands.
            members.insert_or_assign(members.end(), std::move(key), std::move(member));
        } while (take(','));
        --depth_;
        return take('}');
    }

    bool array(json& out) {
        if (++depth_ > maxDepth) {
            return false;
        }
        ++p_;
        out = json::array();
        auto& elements = out.get_ref<json::array_t&>();
        if (take(']')) {
            --depth_;
            return true;
        }
        do {
            json element;
            if (!value(element)) {
                return false;
            }
            elements.push_back(std::move(element));
        } while (take(','));
        --depth_;
        return take(']');
    }

    static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return c >= low && c <= high;
    }

    // The length of the well-formed UTF-8 sequence at p_ (RFC 3629), or 0.
    std::size_t sequence() const {
        const auto left = static_cast<std::size_t>(end_ - p_);
        const auto* b = reinterpret_cast<const unsigned char*>(p_);
        if (b[0] >= 0xC2 && b[0] <= 0xDF) {
            return left >= 2 && continuation(b[1]) ? 2 : 0;
        }
        if (b[0] >= 0xE0 && b[0] <= 0xEF) {
            unsigned char low = b[0] == 0xE0 ? 0xA0 : 0x80;
            unsigned char high = b[0] == 0xED ? 0x9F : 0xBF;
            return left >= 3 && continuation(b[1], low, high) && continuation(b[2]) ? 3 : 0;
        }
        if (b[0] >= 0xF0 && b[0] <= 0xF4) {
            unsigned char low = b[0] == 0xF0 ? 0x90 : 0x80;
            unsigned char high = b[0] == 0xF4 ? 0x8F : 0xBF;
            return left >= 4 && continuation(b[1], low, high) && continuation(b[2]) && continuation(b[3]) ? 4 : 0;
        }
        return 0;
    }

    // An escape after its backslash; \u only outside the surrogates.
    bool escape(std::string& out) {
        if (p_ == end_) {
            return false;
        }
        char c = *p_++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        if (end_ - p_ < 4) {
            return false;
        }
        unsigned code = 0;
        auto [at, error] = std::from_chars(p_, p_ + 4, code, 16);
        if (error != std::errc() || at != p_ + 4) {
            return false;
        }
        p_ += 4;
        if (code >= 0xD800 && code <= 0xDFFF) {
            return false;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return true;
    }

    bool string(std::string& out) {
        ++p_;
        const char* run = p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(run, p_);
                ++p_;
                if (!escape(out)) {
                    return false;
                }
                run = p_;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++p_;
            } else {
                std::size_t length = sequence();
                if (length == 0) {
                    return false;
                }
                p_ += length;
            }
        }
        return false;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        if (p_ == end_ || !digit(*p_)) {
            return false;
        }
        while (p_ != end_ && digit(*p_)) {
            ++p_;
        }
        return true;
    }

    bool number(json& out) {
        const char* start = p_;
        bool negative = *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || !digit(*p_)) {
            return false;
        }
        if (*p_ == '0') {
            ++p_;
        } else {
            digits();
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            integral = false;
            if (!digits()) {
                return false;
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integral = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digits()) {
                return false;
            }
        }
        if (integral && negative) {
            std::int64_t n = 0;
            auto [at, error] = std::from_chars(start, p_, n);
            out = n;
            return error == std::errc() && at == p_;
        }
        if (integral) {
            std::uint64_t n = 0;
            auto [at, error] = std::from_chars(start, p_, n);
            out = n;
            return error == std::errc() && at == p_;
        }
        double n = 0;
        auto [at, error] = std::from_chars(start, p_, n);
        out = n;
        return error == std::errc() && at == p_;
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
};

} // namespace

std::optional<nlohmann::json> JSONReader::read(std::string_view text) {
    Reader reader(text.data(), text.data() + text.size());
    json value;
    if (!reader.value(value) || !reader.atEnd()) {
        return std::nullopt;
    }
    return value;
}

} // namespace korvanta
