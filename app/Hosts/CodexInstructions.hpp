#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QSettings>

namespace korvanta::app {

// Which developer instructions each Codex thread has received: the user defaults entry
// "codexInstructions" maps a thread id to the fingerprint of the instructions last delivered to
// it (CodexLaunch::instructionsHash). Safe from any thread: every read-modify-write of the entry
// runs under one process-wide lock.
class CodexInstructions {
public:
    CodexInstructions() = delete;

    static constexpr std::string_view key = "codexInstructions";
    static constexpr int limit = 400;

    // The instructions when the thread has not yet received exactly these, else nothing.
    static std::optional<std::string> context(const std::string& instructions, const std::string& thread);
    static std::optional<std::string> context(QSettings& settings, const std::string& instructions,
                                              const std::string& thread);

    // Notes that the thread has received the instructions; keeps at most `limit` threads, dropping
    // the ids that sort first.
    static void record(const std::string& instructions, const std::string& thread);
    static void record(QSettings& settings, const std::string& instructions, const std::string& thread);
};

} // namespace korvanta::app
