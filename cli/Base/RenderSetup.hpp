#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Base/Interruption.hpp"
#include "cli/Base/Invocation.hpp"
#include "cli/Base/OptionSpec.hpp"
#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/ImageGenerators.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Generator/RenderBudget.hpp"

namespace korvanta::cli {

// What every rendering command shares: the generator overrides (--provider, --model,
// --base-url, --quality, --effort), the time-outs (--timeout, --budget), the generator made
// from image.json and the overrides, the scratch folder of the run, and the agent hosting it.
// The budget counts from the start of the run. Work folders that ended runs left behind are swept
// away, and a signal takes this run's own with it.
class RenderSetup {
public:
    static constexpr double defaultTimeout = 480;
    static constexpr double defaultBudget = 540;

    static std::vector<OptionSpec> options();
    // The generator overrides given (--provider, --model, --base-url, --quality), in any order.
    // Throws CommandFailure (usage) for an unknown provider or a base URL that is no http or
    // https URL.
    static ImageGenerators::Overrides overrides(const Arguments& arguments);

    // Reads the options and the settings; a limit in force is noted and the render goes on.
    // Throws CommandFailure (usage) for a bad option value.
    explicit RenderSetup(Invocation& invocation);
    ~RenderSetup();
    RenderSetup(const RenderSetup&) = delete;
    RenderSetup& operator=(const RenderSetup&) = delete;

    // Makes the generator (the key look-up may wait for the application, with its note).
    // Throws ImageFailure::unavailable.
    ImageGenerator& generator();

    const ImageSettings& settings() const { return settings_; }
    std::optional<std::string> model() const;
    const std::optional<std::string>& effort() const { return effort_; }
    double timeout() const { return timeout_; }
    const RenderBudget& budget() const { return budget_; }
    // A fresh private folder for the run's files, removed when the setup goes.
    const std::filesystem::path& workDir();
    // Sweeps away the work folders of ended runs, and has a signal remove this run's own (the
    // guard holds that until it goes).
    static void sweepScratch(const Invocation& invocation, Interruption::Guard& guard);
    // "claude-code", "codex" or "" for the agent running this tool, and its pid.
    const std::string& by() const { return by_; }
    const std::optional<std::int32_t>& hostPID() const { return hostPID_; }

private:
    Invocation& invocation_;
    ImageSettings settings_;
    std::optional<std::string> effort_;
    double timeout_;
    RenderBudget budget_;
    Interruption::Guard scratchGuard_;
    std::unique_ptr<ImageGenerator> generator_;
    std::optional<std::filesystem::path> workDir_;
    std::string by_;
    std::optional<std::int32_t> hostPID_;
};

} // namespace korvanta::cli
