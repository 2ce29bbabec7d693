#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Base/Environment.hpp"
#include "core/Generator/CodexEvent.hpp"
#include "core/Generator/ImageGenerator.hpp"

namespace korvanta {

// The image generator of the codex provider: runs the user's Codex command-line agent as
// `codex exec` once per render (twice after a rejected model), asks it to call its image
// generation tool, and copies the images it left in its home folder into the output folder.
class CodexImageGen : public ImageGenerator {
public:
    static constexpr std::string_view defaultModel = "gpt-6-luna";
    static constexpr std::string_view defaultEffort = "low";
    static constexpr std::string_view toolName = "codex-image-gen";
    // The model name that leaves the choice to Codex.
    static constexpr std::string_view codexDefault = "default";
    // The status page the 401 hint names.
    static constexpr std::string_view statusPage = "https://status.openai.com";

    // The outcome of one Codex run.
    struct Attempt {
        CodexTranscript transcript;
        std::int32_t status = 0;
        // Everything Codex reported of errors (with the time-out line and its standard error),
        // searched for usage limits and rejected models.
        std::string errorText;
        // The lines of it a user can act on (CodexExecReport).
        std::vector<std::string> shown;
        bool timedOut = false;
    };

    Environment environment;
    std::function<void(const std::string&)> onNote;

    CodexImageGen(Environment environment, std::function<void(const std::string&)> onNote);

    std::string tool() const override { return std::string(toolName); }
    ImageResult run(const ImageRequest& request) override;

    // Model and effort: the request's, else CODEX_IMAGEGEN_MODEL / _EFFORT, else the defaults;
    // each trimmed and counted only when not empty.
    std::pair<std::string, std::string> settings(const ImageRequest& request) const;

    // Where codex was found: its absolute path and the search path (absolute folders only) it
    // was found on; the environment's PATH first, then the login shell's. Nothing when absent.
    struct Location {
        std::string executable;
        std::string path;
    };
    std::optional<Location> locateCodex() const;

    static std::string instruction(const std::string& prompt, std::int64_t count, const std::vector<std::string>& refs);
    // A JSON string literal in ASCII only, every UTF-16 unit outside printable ASCII escaped.
    static std::string pythonJSONString(std::string_view text);
    static std::vector<std::string> arguments(const std::string& instruction, const std::string& model,
                                              const std::string& effort, const std::string& workdir);
    static bool isModelRejection(std::string_view text);
    // A thread id forms a folder name only when it is a plain token: letters, digits, "-" and "_".
    static bool isPlainToken(std::string_view text);

    // The images Codex left for a thread, oldest first (ties by name).
    std::vector<std::filesystem::path> stagedImages(const std::optional<std::string>& thread) const;
    static std::string noImageText(std::int32_t exitCode, double seconds, const std::optional<std::string>& lastMessage,
                                   const std::string& errorText);
    // The same for a run stopped at its time limit: the time-out is the first line.
    static std::string timedOutText(double timeout, const std::optional<std::string>& lastMessage,
                                    const std::string& errorText);

private:
    Attempt runCodex(const std::string& executable, const std::string& instruction, const std::string& model,
                     const std::string& effort, double timeout, const Environment& env) const;
    void checkLimit(const std::vector<std::filesystem::path>& images, const Attempt& attempt) const;
    // No image and Codex asks the user to sign in: the provider cannot be used as it is.
    static void checkSignIn(const std::vector<std::filesystem::path>& images, const Attempt& attempt);
};

} // namespace korvanta
