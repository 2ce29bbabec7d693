/*
 * Fetches a required text from an option or from standard input and lets only non-blank text
 * through.
 */
#include "cli/Base/PromptInput.hpp"

#include <istream>
#include <iterator>

#include "cli/Base/CommandFailure.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::cli {

std::string PromptInput::read(Invocation& invocation, const std::string& option, const std::string& what) {
    auto value = invocation.arguments.value(option);
    if (!value) {
        throw CommandFailure::usage(what + " is needed: --" + option + " TEXT, or --" + option +
                                    " - with the text on standard input");
    }
    std::string text = *value;
    if (text == "-") {
        // The iterators read raw characters up to the end of the input, so line breaks inside the
        // text survive.
        text.assign(std::istreambuf_iterator<char>(invocation.input), std::istreambuf_iterator<char>());
    }
    // Trimming comes before the empty test, so input of nothing but blanks counts as empty.
    text = TextRules::trimmed(text);
    if (text.empty()) {
        throw CommandFailure::usage(what + " is empty");
    }
    return text;
}

} // namespace korvanta::cli
