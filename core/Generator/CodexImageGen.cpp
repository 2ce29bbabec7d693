/*
 * Renders images by running the codex program as a child process and picking up the files it
 * leaves in its home folder. A render finds the executable, builds the instruction text, runs the
 * child within the time budget and folds its JSON events into a transcript, whose thread id names
 * the folder to look in for images. The checks for a spent budget, a usage limit and a missing
 * sign-in follow in that order and throw only when no image was found; after them a rejected model
 * gets one more run with Codex's own default. Success clears the recorded usage limit and hands
 * the images to the collecting step.
 */
#include "core/Generator/CodexImageGen.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unicode/regex.h>

#include "core/Base/ErrorText.hpp"
#include "core/Base/NumberText.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Generator/CodexExecReport.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/RenderBudget.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Process/ExecutableSearch.hpp"
#include "core/Process/ScratchFolder.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Skill/SkillHarness.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// The absolute folders of a search path, in order; empty and relative entries are dropped, so a
// project folder can never plant a program that is found first.
std::string absoluteEntries(std::string_view path) {
    std::string result;
    std::size_t start = 0;
    // The last entry ends at the text's size, which sets start to size + 1 and ends the loop; an
    // empty path yields one empty entry, which is dropped. For example, "/usr/bin::bin:/opt/x"
    // becomes "/usr/bin:/opt/x".
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view entry = path.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') {
            if (!result.empty()) {
                result += ':';
            }
            result += entry;
        }
        start = end + 1;
    }
    return result;
}

// Blank text counts as absent, so a setting made of spaces falls through to the next source in
// settings.
std::optional<std::string> trimmedValue(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string trimmed = TextRules::trimmed(*value);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<std::string> variable(const Environment& environment, const char* name) {
    const auto it = environment.find(name);
    return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The last `count` scalars of a text.
std::string lastScalars(const std::string& text, std::size_t count) {
    // Cutting on decoded scalars keeps the cut from falling inside a multi-byte character.
    const std::u32string scalars = TextRules::scalars(text);
    if (scalars.size() <= count) {
        return text;
    }
    return TextRules::utf8(std::u32string_view(scalars).substr(scalars.size() - count));
}

} // namespace

CodexImageGen::CodexImageGen(Environment environment, std::function<void(const std::string&)> onNote)
    : environment(std::move(environment)), onNote(std::move(onNote)) {}

std::pair<std::string, std::string> CodexImageGen::settings(const ImageRequest& request) const {
    std::string model = trimmedValue(request.model)
                            .value_or(trimmedValue(variable(environment, "CODEX_IMAGEGEN_MODEL")).value_or(std::string(defaultModel)));
    std::string effort = trimmedValue(request.effort)
                             .value_or(trimmedValue(variable(environment, "CODEX_IMAGEGEN_EFFORT")).value_or(std::string(defaultEffort)));
    return {model, effort};
}

std::optional<CodexImageGen::Location> CodexImageGen::locateCodex() const {
    // The filtered path is returned along with the executable, because run gives the same path to
    // the child.
    const std::string path = absoluteEntries(variable(environment, "PATH").value_or(""));
    if (auto found = ExecutableSearch::find("codex", path)) {
        return Location{*found, path};
    }
    // The login shell is asked only after the first search fails; its path may name folders that
    // this process's own PATH lacks.
    if (const auto shellPath = ExecutableSearch::loginShellPATH(environment)) {
        const std::string cleaned = absoluteEntries(*shellPath);
        if (auto found = ExecutableSearch::find("codex", cleaned)) {
            return Location{*found, cleaned};
        }
    }
    return std::nullopt;
}

std::string CodexImageGen::pythonJSONString(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    auto unit = [&](char16_t u) {
        switch (u) {
        case u'\b': out += "\\b"; return;
        case u'\t': out += "\\t"; return;
        case u'\n': out += "\\n"; return;
        case u'\f': out += "\\f"; return;
        case u'\r': out += "\\r"; return;
        case u'"': out += "\\\""; return;
        case u'\\': out += "\\\\"; return;
        default: break;
        }
        // Characters with a short escape have returned by now. What is left outside 0x20 to 0x7E,
        // DEL included, gets four hex digits.
        if (u < 0x20 || u > 0x7E) {
            out += "\\u";
            out += hex[u >> 12 & 15];
            out += hex[u >> 8 & 15];
            out += hex[u >> 4 & 15];
            out += hex[u & 15];
        } else {
            out += static_cast<char>(u);
        }
    };
    for (const char32_t scalar : TextRules::scalars(text)) {
        if (scalar > 0xFFFF) {
            // A scalar beyond 16 bits is written as a surrogate pair. U+1F600 leaves 0xF600; its
            // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
            const char32_t v = scalar - 0x10000;
            unit(static_cast<char16_t>(0xD800 + (v >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(scalar));
        }
    }
    return out + "\"";
}

std::string CodexImageGen::instruction(const std::string& prompt, std::int64_t count, const std::vector<std::string>& refs) {
    std::string text = "Call your image generation tool ";
    text += count == 1 ? std::string("exactly once") : std::to_string(count) + " times";
    text += ", passing the prompt below verbatim";
    if (!refs.empty()) {
        text += " and referenced_image_paths=[";
        for (std::size_t i = 0; i < refs.size(); ++i) {
            // Paths are written as JSON strings, so a quote, backslash or line break inside one
            // cannot end its list entry early.
            text += (i > 0 ? ", " : "") + pythonJSONString(refs[i]);
        }
        text += "] (Image 1 is the first path)";
    }
    text += ". ";
    text += "Do not read skill files, run shell commands, or save, copy or move anything; ";
    text += "the caller collects the output. Reply DONE when the last call returns.\n\n";
    // The prompt goes last and unescaped: whatever follows this heading is the prompt, line breaks
    // included.
    text += "Prompt:\n";
    text += prompt;
    return text;
}

std::vector<std::string> CodexImageGen::arguments(const std::string& instruction, const std::string& model,
                                                  const std::string& effort, const std::string& workdir) {
    // `codex exec` never asks for approvals (it runs headless), so no approval override is
    // given; the one `-c` left is the reasoning effort of a chosen model. Codex 0.177 marks `-c`
    // deprecated ("prefer a dedicated flag or set the key in config.toml") but has no flag for the
    // effort (its own help names "-c model_reasoning_effort" as the way to set it), and a profile
    // would mean writing a file into the user's Codex home; so the effort stays a `-c`.
    std::vector<std::string> args = {"exec",      "--ignore-user-config", "--skip-git-repo-check",
                                     "--ephemeral", "--sandbox",          "read-only",
                                     "--json"};
    // With an empty model or "default", neither the model nor the effort is passed, so a chosen
    // effort has no influence on such a run.
    if (!model.empty() && model != codexDefault) {
        args.insert(args.end(), {"-m", model, "-c", "model_reasoning_effort=\"" + effort + "\""});
    }
    // The "--" ends the options, so the instruction is taken as the positional prompt whatever
    // character it starts with.
    args.insert(args.end(), {"-C", workdir, "--", instruction});
    return args;
}

// Looks for "model" followed within 80 characters by one of the complaints, in any letter case.
// The dot does not match line breaks, so both must stand on one line: "The model abc is not
// supported" matches. A failure inside ICU counts as no rejection, which means run makes no second
// try.
bool CodexImageGen::isModelRejection(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("model.{0,80}(not supported|does not exist|not found|unknown|requires a newer|invalid)"),
        UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) {
        return false;
    }
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
    if (U_FAILURE(status)) {
        return false;
    }
    const bool found = matcher->find(status) != 0;
    return U_SUCCESS(status) && found;
}

// The id becomes one path component, so '/' and '.' must stay out: "../x" is refused, and the
// lookup stays below generated_images. The explicit ASCII ranges do not depend on the locale.
bool CodexImageGen::isPlainToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// An absent or refused thread id, or a folder that cannot be opened, gives an empty list instead
// of an error. The caller reads an empty list as "no image was made" and goes on to find out why.
std::vector<fs::path> CodexImageGen::stagedImages(const std::optional<std::string>& thread) const {
    if (!thread || !isPlainToken(*thread)) {
        return {};
    }
    // Codex's home as Codex reads it; a relative one is taken from this process's folder, where
    // the codex it ran started.
    const fs::path folder = SkillHarness::codexHome(environment) / "generated_images" / *thread;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return {};
    }
    struct Entry {
        fs::path path;
        std::string name;
        std::int64_t key;
    };
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            return {};
        }
        const fs::path path = it->path();
        std::string extension = path.extension().string();
        // extension() includes the dot, so ".PNG" becomes "PNG" here and "png" below. A name
        // without an extension gives an empty string, which must not be erased from.
        if (!extension.empty()) {
            extension.erase(0, 1);
        }
        // The unsigned char parameter is needed because std::tolower is undefined for negative
        // values other than EOF.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != "png" && extension != "jpg" && extension != "jpeg" && extension != "webp") {
            continue;
        }
        struct stat info {};
        std::int64_t key = 0;
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // The key is the modification time in nanoseconds, so files written within the same
            // second still sort by age: 2 s and 5 ns give 2000000005. Negative parts count as 0.
            key = std::max<std::int64_t>(info.st_mtim.tv_sec, 0) * 1'000'000'000 +
                  std::max<std::int64_t>(info.st_mtim.tv_nsec, 0);
        }
        entries.push_back({path, path.filename().string(), key});
    }
    // A directory is listed in no particular order. The order set here also decides which images
    // run keeps when there are more than were asked for.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    std::vector<fs::path> images;
    for (auto& entry : entries) {
        images.push_back(std::move(entry.path));
    }
    return images;
}

std::string CodexImageGen::noImageText(std::int32_t exitCode, double seconds, const std::optional<std::string>& lastMessage,
                                       const std::string& errorText) {
    std::string text = "no image was generated (codex exit " + std::to_string(exitCode) + ", " +
                       NumberText::fixed(seconds, 1) + "s)";
    if (lastMessage) {
        text += "\nCodex said: " + *lastMessage;
    }
    if (!errorText.empty()) {
        text += "\n" + errorText;
    }
    // The text passed by run holds only the lines chosen for the user, so the hint appears when
    // one of those contains 401.
    if (errorText.find("401") != std::string::npos) {
        text += "\nHINT: check " + std::string(statusPage) + " before debugging auth";
    }
    return text;
}

std::string CodexImageGen::timedOutText(double timeout, const std::optional<std::string>& lastMessage,
                                        const std::string& errorText) {
    // The cast drops the fraction: a limit of 90.7 is reported as 90s.
    std::string text = "codex timed out after " + std::to_string(static_cast<std::int64_t>(timeout)) +
                       "s without an image";
    if (lastMessage) {
        text += "\nCodex said: " + *lastMessage;
    }
    if (!errorText.empty()) {
        text += "\n" + errorText;
    }
    return text;
}

CodexImageGen::Attempt CodexImageGen::runCodex(const std::string& executable, const std::string& instruction,
                                               const std::string& model, const std::string& effort, double timeout,
                                               const Environment& env) const {
    const fs::path workdir = ScratchFolder::make("codex-imagegen-", environment);
    // The destructor removes the scratch folder on each way out of the function, a throw included.
    // Removal errors go into an ignored code, since a destructor must not let an exception out.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{workdir};
    Subprocess::Output output;
    try {
        // A system_error from here becomes an "unavailable" failure. A time-out is not an
        // exception: it comes back as a flag in the output, so the events written before it can
        // still be read.
        output = Subprocess::run(executable, arguments(instruction, model, effort, workdir.string()), env, timeout);
    } catch (const std::system_error& error) {
        throw ImageFailure::unavailable("Cannot start codex: " + ErrorText::of(error.code()));
    }
    Attempt attempt;
    attempt.transcript = CodexTranscript::fold(CodexEvent::parseAll(output.stdout_));
    attempt.status = output.status;
    attempt.timedOut = output.timedOut;
    attempt.shown = CodexExecReport::lines(attempt.transcript, output.stderr_);
    // This text is wider than the shown lines: the raw event errors, the time-out line if there is
    // one, then the tail of standard error. checkLimit and isModelRejection search it, so they can
    // match wording that the list for the user leaves out.
    std::vector<std::string> lines = attempt.transcript.errors;
    if (output.timedOut) {
        lines.push_back("timed out after " + std::to_string(static_cast<std::int64_t>(timeout)) + "s");
    }
    // The bytes are repaired before they are decoded and cut; of a long log the last 2000 scalars
    // remain.
    lines.push_back(TextRules::trimmed(lastScalars(TextRules::validUTF8(output.stderr_), 2000)));
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += (i > 0 ? "\n" : "") + lines[i];
    }
    attempt.errorText = TextRules::trimmed(joined);
    return attempt;
}

// Images outweigh messages: when at least one was made, a sign-in request in the output is
// ignored. checkLimit follows the same rule.
void CodexImageGen::checkSignIn(const std::vector<fs::path>& images, const Attempt& attempt) {
    if (!images.empty()) {
        return;
    }
    if (auto line = CodexExecReport::signIn(attempt.shown)) {
        throw ImageFailure::unavailable(*line);
    }
}

void CodexImageGen::checkLimit(const std::vector<fs::path>& images, const Attempt& attempt) const {
    if (!images.empty()) {
        return;
    }
    if (auto limit = RenderLimit::parseCodex(attempt.errorText, StateCoding::now())) {
        // Recording must come before the throw, which leaves the function. A later render that
        // yields images clears the record again in run.
        RenderLimit::record(*limit, environment);
        throw ImageFailure::limitReached(*limit);
    }
}

ImageResult CodexImageGen::run(const ImageRequest& request) {
    // Comes before the search for codex and before any child is started, so a request that fails
    // validation costs no run.
    request.validate();
    const auto location = locateCodex();
    if (!location) {
        throw ImageFailure::unavailable("codex CLI not found on PATH (npm i -g @openai/codex, then codex login)");
    }
    // Only this copy gets the found path; the member keeps its own PATH and goes on serving the
    // image lookup and the limit record. With the path changed, programs that codex starts by name
    // are looked up in the folders where codex itself was found.
    Environment child = environment;
    child["PATH"] = location->path;
    std::vector<std::string> refs;
    for (const fs::path& ref : request.refs) {
        refs.push_back(ref.string());
    }
    const std::string text = instruction(request.prompt, request.count, refs);
    // Taken before the first try, so the reported seconds cover both runs when a model is
    // rejected. A steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    auto [model, effort] = settings(request);

    // Each run gets its time-out cut to what is left of the call's time budget; one the budget
    // cut short that left no image ends the render as the budget's.
    bool cut = false;
    // A plain copy for the lambda below, since compilers differ in whether a structured binding
    // such as effort can be captured.
    const std::string chosenEffort = effort;
    auto runWithin = [&](const std::string& chosen) {
        const double allowed = RenderBudget::tryTimeout(request.timeout, request.deadline);
        // This applies to the second try as well: if the first run used up the budget, the retry
        // ends here without starting a child.
        if (allowed <= 0) {
            throw RenderBudget::Spent("codex was not started: the time budget ran out first");
        }
        Attempt made = runCodex(location->executable, text, chosen, chosenEffort, allowed, child);
        // Tells whose limit ended the run. With a request time-out of 300 and 120 left in the
        // budget, a time-out at 120 sets cut; with 500 left, the run has its full 300 and cut
        // stays false. Each run overwrites the value, so it describes the latest one.
        cut = made.timedOut && allowed < request.timeout;
        return made;
    };
    auto spentWithout = [&](const std::vector<fs::path>& staged) {
        if (staged.empty() && cut) {
            throw RenderBudget::Spent("codex did not finish before the time budget ran out");
        }
    };
    Attempt attempt = runWithin(model);
    std::vector<fs::path> images = stagedImages(attempt.transcript.threadID);
    // Comes before the other two checks, so a run cut short by the budget without an image is
    // reported as that, even when its output also mentions a usage limit or a sign-in.
    spentWithout(images);
    checkLimit(images, attempt);
    checkSignIn(images, attempt);
    // A run that used up its time is not tried again: the time was the render's.
    if (images.empty() && !attempt.timedOut && model != codexDefault && isModelRejection(attempt.errorText)) {
        if (onNote) {
            onNote("NOTE: model " + model + " rejected, retrying with the Codex default model");
        }
        // This name makes arguments leave out the model and effort options. It is also what the
        // result reports as its model after a retry.
        model = std::string(codexDefault);
        // The second attempt replaces the first completely: thread id, messages, usage and errors
        // all come from the retry from here on.
        attempt = runWithin(model);
        images = stagedImages(attempt.transcript.threadID);
        spentWithout(images);
        checkLimit(images, attempt);
        checkSignIn(images, attempt);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (images.empty()) {
        const std::optional<std::string> last =
            attempt.transcript.messages.empty() ? std::nullopt : std::optional<std::string>(attempt.transcript.messages.back());
        std::string shown;
        for (const std::string& line : attempt.shown) {
            shown += (shown.empty() ? "" : "\n") + line;
        }
        // The request's full time-out is the right number here: a run stopped earlier by the
        // budget has already thrown in spentWithout, so one that timed out and got this far had
        // all of it.
        throw ImageFailure::noImage(attempt.timedOut ? timedOutText(request.timeout, last, shown)
                                                     : noImageText(attempt.status, elapsed, last, shown));
    }
    // The list is oldest first, so the newest surplus is dropped: three images for a count of two
    // keep the first two. Too few images is no failure; it only produces a note.
    if (static_cast<std::int64_t>(images.size()) > request.count) {
        images.resize(static_cast<std::size_t>(request.count));
    } else if (static_cast<std::int64_t>(images.size()) < request.count && onNote) {
        onNote("NOTE: Codex made " + std::to_string(images.size()) + " of the " + std::to_string(request.count) +
               " images asked for");
    }
    // Images were made, so a limit recorded earlier no longer holds. Clearing before the images
    // are collected means an error while collecting does not leave the old limit in place.
    RenderLimit::clear(environment);
    const CollectedImages collected = collect(images, request.count, request.outputDir, environment);
    ImageResult result;
    result.images = collected.images;
    result.outputDir = collected.dir;
    result.seconds = elapsed;
    result.model = model;
    result.usage = attempt.transcript.usage;
    result.threadID = attempt.transcript.threadID;
    result.messages = attempt.transcript.messages;
    return result;
}

} // namespace korvanta
