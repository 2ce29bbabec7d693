#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// One component of a glob word (the text between two "/"), matched against the names of a folder
// the way bash and zsh could match it, whatever their glob settings and locale: a name counts
// when either shell could take it, so the names found are never fewer than the shell's.
//
// - "*" stands for any run of characters, "?" for one character, both as one byte (a C locale)
//   or as one UTF-8 character.
// - Letters match in either case (bash's nocaseglob, zsh's NO_CASE_GLOB).
// - A bracket takes "!" or "^" for "not", a leading "]" as a member, ranges and the character
//   classes both shells know (alnum, alpha, blank, cntrl, digit, graph, lower, print, punct,
//   space, upper, xdigit). A range between two digits, or two letters of one case, holds what it
//   holds in code point order and in a locale's collation order (where "a-c" also holds "A" and
//   "B"); any other range may hold anything. A character that is no ASCII may match a bracket
//   that is negated or holds a class, a range or such a character.
//
// A bracket neither shell is sure to read the same way does not compile: a class only one of them
// knows or neither knows ([:word:], [:IDENT:], [:foo:]), a collating element ([.x.]), an
// equivalence class ([=x=]), quoted "[", "]", "-", "!", "^" or "\" inside it, or a "[" left open.
class GlobPattern {
public:
    // `text` is the component, `quoted[offset + i]` tells whether its scalar i was quoted (it
    // stands for itself). Nothing when the shells could read it differently.
    static std::optional<GlobPattern> compile(std::u32string_view text, const std::vector<bool>& quoted,
                                              std::size_t offset);

    // The longest name a folder holds, in bytes (NAME_MAX): a pattern needing more matches none.
    static constexpr std::size_t nameLimit = 255;

    // Whether one of the shells could take the name (bytes, UTF-8 or not, no "/"). `work` is the
    // number of steps left for matching; nothing when this match would need more than that.
    std::optional<bool> mayMatch(std::string_view name, std::size_t& work) const;

    // The component starts with a dot as written: only then may a shell match "." or "..".
    bool startsWithDot() const { return startsWithDot_; }

private:
    struct Element {
        enum class Kind { literal, any, star, bracket } kind = Kind::literal;
        char bytes[4] = {};       // literal: the character's UTF-8 bytes
        std::uint8_t length = 0;  // literal: how many of them
        std::uint32_t bracket = 0;  // bracket: index into brackets_
    };
    struct Bracket {
        std::bitset<128> members;  // ASCII members, before negation
        bool negated = false;
        bool anything = false;     // a range that may hold any character
        bool otherThanAscii = false;  // a character that is no ASCII may match
    };

    // A literal element of one character, its bytes in UTF-8.
    static Element literalOf(char32_t c);
    void add(const Element& element);
    bool bracketTakes(const Bracket& bracket, unsigned char byte) const;

    std::vector<Element> elements_;
    std::vector<Bracket> brackets_;
    std::size_t minimumBytes_ = 0;
    std::size_t lastStar_ = static_cast<std::size_t>(-1);  // where the last "*" stands
    bool startsWithDot_ = false;
};

} // namespace korvanta::agent
