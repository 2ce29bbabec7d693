/*
 * Walks a folder list for a program, and separately starts the user's shell to learn which PATH
 * its startup files produce. loginShellPATH() builds a printf command and passes it to
 * runInLoginShell(), which picks the shell and turns a failed run into an empty result; the output
 * is then cut at the markers. find() takes its list from the caller and does not ask the shell
 * itself. No state is kept between calls.
 */
#include "core/Process/ExecutableSearch.hpp"

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Process/Subprocess.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

std::optional<std::string> ExecutableSearch::find(std::string_view name, std::string_view path) {
    std::size_t start = 0;
    // The last entry has no colon after it, so its end is the size and the next start lies one
    // past that, which ends the loop. For "/a:/b" the starts are 0, 3 and 6.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view folder = path.substr(start, end - start);
        start = end + 1;
        // Empty and relative entries name the current folder (a project, say), which must never
        // be able to plant a program that is found first.
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat info {};
        // access() also succeeds for a folder with the execute bit, so stat() has to confirm a
        // regular file.
        if (::access(candidate.c_str(), X_OK) == 0 && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string ExecutableSearch::loginShell(const Environment& environment) {
    return nonEmptyValue(environment, "SHELL").value_or("/bin/sh");
}

std::optional<std::string> ExecutableSearch::runInLoginShell(std::string_view command, const Environment& environment,
                                                            bool interactive, double timeout) {
    std::vector<std::string> arguments{"-l"};
    if (interactive) {
        arguments.emplace_back("-i");
    }
    arguments.emplace_back("-c");
    arguments.emplace_back(command);
    Subprocess::Output output;
    try {
        output = Subprocess::run(loginShell(environment), arguments, environment, timeout);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (output.timedOut || output.status < 0) {
        return std::nullopt;
    }
    // A member of a local is not moved implicitly on return; without std::move the output would be
    // copied.
    return std::move(output.stdout_);
}

std::optional<std::string> ExecutableSearch::loginShellPATH(const Environment& environment, double timeout) {
    // PATH is an argument of printf and not part of its format, so a "%" in it is printed as it
    // is, and the double quotes keep it in one piece.
    std::string command = "printf '" + std::string(marker) + "%s" + std::string(marker) + "' \"$PATH\"";
    // Interactive, because some shells read part of their startup files only then, and PATH may be
    // set there.
    auto output = runInLoginShell(command, environment, true, timeout);
    if (!output) {
        return std::nullopt;
    }
    std::string text = TextRules::validUTF8(*output);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(marker, start);
        if (found == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + marker.size();
    }
    // Startup files may print text of their own around the answer. Two markers give at least three
    // pieces: a greeting, the PATH, and whatever follows. Fewer pieces mean a marker is missing.
    if (pieces.size() > 2 && !pieces[1].empty()) {
        return pieces[1];
    }
    return std::nullopt;
}

} // namespace korvanta
