/*
 * Gives a chat's files their names and place: key folds folder, set and slug into a short text fit
 * for a file name, and writeTerminalPrompt takes such a key and writes the prompt into the private
 * scratch folder.
 */
#include "app/Chat/AgentContext.hpp"

#include <cstdint>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

fs::path AgentContext::scratch() {
    return scratch(currentEnvironment());
}

fs::path AgentContext::scratch(const Environment& environment) {
    return UserFolders::scratchFolder(environment);
}

std::string AgentContext::key(const fs::path& cwd, const agent::ConversationScope& scope) {
    std::string path = cwd.string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string text = path;
    // The NUL keeps the parts apart: without it set "ab" with slug "c" and set "a" with slug "bc"
    // would hash alike.
    text.push_back('\0');
    text += scope.setID();
    text.push_back('\0');
    text += scope.slug().value_or("");

    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string key;
    // Each digit goes in front of the last, so 71 becomes "1z"; a hash of 0 still yields "0".
    do {
        key.insert(key.begin(), digits[hash % 36]);
        hash /= 36;
    } while (hash != 0);
    return key;
}

fs::path AgentContext::writeTerminalPrompt(std::string_view prompt, std::string_view key) {
    fs::path file = scratch() / ("context-" + std::string(key) + ".md");
    AtomicFile::write(prompt, file, 0600);
    return file;
}

} // namespace korvanta::app
