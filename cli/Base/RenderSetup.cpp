/*
 * Gathers what a render needs from the options, the stored settings and the environment, and frees
 * it again afterwards. The constructor checks the options first, then sweeps old scratch folders
 * and resolves the settings. The generator and the work folder are made at their first use, so a
 * command that needs neither does not pay for them. Both the signal guard and the destructor see
 * to the clean-up, one for a stopped run and one for a normal end.
 */
#include "cli/Base/RenderSetup.hpp"

#include <chrono>
#include <system_error>

#include "cli/Base/CommandFailure.hpp"
#include "core/Generator/ImageGenerators.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Process/ScratchFolder.hpp"

namespace korvanta::cli {

std::vector<OptionSpec> RenderSetup::options() {
    return {
        {"provider", "P", "draw with codex, openai, openrouter or custom instead of the chosen provider"},
        {"model", "ID", "the image model to use"},
        {"base-url", "URL", "the custom endpoint's base URL"},
        {"quality", "Q", "the image quality handed to the HTTP providers"},
        {"effort", "E", "the reasoning effort of a Codex render"},
        {"timeout", "S", "seconds one try of an image request may take (default 480)"},
        {"budget", "S", "seconds the whole command may take, retries included (default 540; 0 for no limit)"},
    };
}

ImageGenerators::Overrides RenderSetup::overrides(const Arguments& arguments) {
    ImageGenerators::Overrides overrides;
    if (auto provider = arguments.value("provider")) {
        overrides.provider = imageProvider(*provider);
        // An unknown name leaves the override empty, which would look the same as no --provider at
        // all, so it is refused here.
        if (!overrides.provider) {
            throw CommandFailure::usage("--provider must be codex, openai, openrouter or custom, not \"" + *provider +
                                        "\"");
        }
    }
    overrides.model = arguments.value("model");
    overrides.baseURL = arguments.value("base-url");
    // Only the form of the address is checked at this point; without --base-url the test is
    // skipped.
    if (overrides.baseURL && !ImageGenerators::address(*overrides.baseURL)) {
        throw CommandFailure::usage("--base-url must be an http or https URL, not \"" + *overrides.baseURL + "\"");
    }
    overrides.quality = arguments.value("quality");
    return overrides;
}

RenderSetup::RenderSetup(Invocation& invocation) : invocation_(invocation) {
    const Arguments& arguments = invocation.arguments;
    // Runs before the sweep and the settings, so a bad provider or URL ends the command before any
    // folder is touched.
    const ImageGenerators::Overrides given = overrides(arguments);
    effort_ = arguments.value("effort");
    timeout_ = arguments.seconds("timeout", defaultTimeout, 1);
    // Counting from the start of the run, a budget of 540 with 10 seconds already spent leaves
    // 530. The lower bound is 0 here but 1 for the time-out, because 0 stands for no limit.
    budget_ = RenderBudget(arguments.seconds("budget", defaultBudget, 0), invocation.started);
    sweepScratch(invocation, scratchGuard_);
    settings_ = ImageGenerators::resolve(ImageSettings::load(invocation.environment), given);

    const auto now = std::chrono::system_clock::now();
    if (auto limit = RenderLimit::current(invocation.environment, now)) {
        // The settings must be resolved by now: a limit recorded for another provider says nothing
        // about this render and stays unmentioned.
        if (limit->provider == rawValue(settings_.provider)) {
            invocation.output.note("a limit was recorded earlier; trying anyway: " + limit->message(now));
        }
    }
    if (auto host = ProcessTree::host()) {
        by_ = std::string(ProcessTree::by(host->agent));
        hostPID_ = host->pid;
    }
}

RenderSetup::~RenderSetup() {
    if (workDir_) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(*workDir_, error);
    }
}

ImageGenerator& RenderSetup::generator() {
    if (!generator_) {
        Output& output = invocation_.output;
        // The callback holds a reference to the invocation's output, so the invocation must
        // outlive this setup.
        generator_ = ImageGenerators::make(settings_, invocation_.environment,
                                           [&output](const std::string& line) { output.note(line); });
    }
    return *generator_;
}

void RenderSetup::sweepScratch(const Invocation& invocation, Interruption::Guard& guard) {
    ScratchFolder::sweep(invocation.environment);
    // The handler keeps its own copy of the environment and so does not depend on the invocation.
    // Assigning to the caller's guard leaves the caller to decide how long the handler stays.
    guard = Interruption::onSignal([environment = invocation.environment] { ScratchFolder::sweep(environment, true); });
}

std::optional<std::string> RenderSetup::model() const {
    return settings_.model(settings_.provider);
}

const std::filesystem::path& RenderSetup::workDir() {
    if (!workDir_) {
        workDir_ = ScratchFolder::make("korvanta-gen-", invocation_.environment);
    }
    return *workDir_;
}

} // namespace korvanta::cli
