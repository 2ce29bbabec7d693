/*
 * Collects the image settings in a JSON reply while building the sentences that the text form
 * needs beside it. Settings come first, then the key's source and a limit in force, then the
 * lookup that only --check starts. The text form reads some values back out of the reply, so its
 * key names matter to both forms. The exit code starts as done and is changed only by a failed
 * check.
 */
#include "cli/Commands/ImageCommand.hpp"

#include <chrono>
#include <variant>

#include "cli/Base/CommandFailure.hpp"
#include "core/Generator/CodexImageGen.hpp"
#include "core/Generator/ImageAPIDialect.hpp"
#include "core/Generator/ImageGenerators.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Generator/KeySource.hpp"
#include "core/Generator/RenderLimit.hpp"

namespace korvanta::cli {

std::string ImageCommand::description() const {
    return "Shows image.json: the provider, the model per provider, the custom endpoint, and where the key\n"
           "would come from. --check asks for the key as a render would (the Korvanta app may show a\n"
           "dialog) and exits 5 when there is none; the key itself is never printed.";
}

std::vector<OptionSpec> ImageCommand::options() const {
    return {{"check", "", "look the key up (or find codex) as a render would"}, {"json", "", "print one JSON object"}};
}

ExitCode ImageCommand::run(Invocation& invocation) {
    if (!invocation.arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments besides its options");
    }
    const Environment& environment = invocation.environment;
    ImageSettings settings = ImageSettings::load(environment);
    nlohmann::json reply = {{"settings", ImageSettings::url(environment).string()},
                            {"provider", rawValue(settings.provider)},
                            {"providerName", displayName(settings.provider)},
                            {"tool", toolName(settings.provider)},
                            {"models", settings.models}};
    // These three keys are left out when unset rather than written as null, so readers of the JSON
    // must test for their presence.
    if (settings.baseURL) {
        reply["baseURL"] = *settings.baseURL;
    }
    if (settings.dialect) {
        reply["dialect"] = rawValue(*settings.dialect);
    }
    if (settings.quality) {
        reply["quality"] = *settings.quality;
    }
    std::string keyLine;
    // Looks only at whether the variable holds a non-empty value; the app is not asked here. A
    // provider without a key variable takes the else branch, and both keyVariable entries stay out
    // of the reply.
    if (auto variable = keyVariable(settings.provider)) {
        bool set = nonEmptyValue(environment, *variable).has_value();
        reply["keyVariable"] = *variable;
        reply["keyVariableSet"] = set;
        keyLine = "key: from the Korvanta app when a render starts" +
                  std::string(set ? ", else from " + *variable : " (" + *variable + " is not set)");
    } else {
        keyLine = "key: none needed (codex uses its own sign-in)";
    }
    // One reading of the clock serves both the search for a limit and its message, so the two
    // cannot disagree about the moment.
    const auto now = std::chrono::system_clock::now();
    if (auto limit = RenderLimit::current(environment, now)) {
        reply["limit"] = limit->message(now);
    }

    ExitCode exit = ExitCode::done;
    std::string checkLine;
    if (invocation.arguments.has("check")) {
        // This provider has no key to ask for, so finding its executable is the whole check. The
        // reply's "codex" is the path, or null when there is none.
        if (settings.provider == ImageProvider::codex) {
            auto location = CodexImageGen(environment, {}).locateCodex();
            reply["codex"] = location ? nlohmann::json(location->executable) : nlohmann::json();
            checkLine = location ? "codex: " + location->executable : "codex: not found on PATH";
            if (!location) {
                exit = ExitCode::unavailable;
            }
        } else {
            Output& output = invocation.output;
            // The stored base URL is handed over only for the custom provider; for others it is
            // withheld even if the settings still hold one. The callback writes a note instead of
            // a line of the result, as the wait happens before anything has been printed.
            auto found = KeySource::lookup(
                settings.provider, environment, ImageGenerators::keyPatience, ImageGenerators::keySlowAfter,
                [&output, &settings] {
                    output.note("waiting for the Korvanta app to hand over the " + displayName(settings.provider) +
                                " key; if it shows a dialog, answer it");
                },
                settings.provider == ImageProvider::custom ? settings.baseURL : std::nullopt);
            if (const auto* key = std::get_if<KeySource::Found>(&found)) {
                // The reply names only where the key came from, "app" or "environment", never its
                // value. The fallback text covers a provider that has no variable name.
                checkLine = key->origin == KeySource::Origin::app
                                ? "key: handed over by the Korvanta app"
                                : "key: from " + keyVariable(settings.provider).value_or("the environment");
                reply["key"] = key->origin == KeySource::Origin::app ? "app" : "environment";
            } else {
                // Anything other than Found is read as Missing; std::get would throw if the
                // variant held a further alternative. The message serves both as the reply's
                // "problem" and as the text form's failure.
                checkLine = std::get<KeySource::Missing>(found).message;
                reply["key"] = nullptr;
                reply["problem"] = checkLine;
                exit = ExitCode::unavailable;
            }
        }
    }

    // A failed check still prints the whole object here, and the failure shows in the returned
    // exit code and in "problem". The text form below throws instead.
    if (invocation.arguments.has("json")) {
        invocation.output.json(reply);
        return exit;
    }
    invocation.output.line("settings: " + reply["settings"].get<std::string>());
    invocation.output.line("provider: " + displayName(settings.provider) + " (" + rawValue(settings.provider) + ", " +
                           toolName(settings.provider) + ")");
    // Lists the model of each provider in the settings, not just of the selected one.
    for (const auto& [provider, model] : settings.models) {
        invocation.output.line("model for " + provider + ": " + model);
    }
    if (settings.baseURL) {
        invocation.output.line("base URL: " + *settings.baseURL);
    }
    if (reply.contains("dialect")) {
        invocation.output.line("dialect: " + reply["dialect"].get<std::string>());
    }
    if (settings.quality) {
        invocation.output.line("quality: " + *settings.quality);
    }
    invocation.output.line(keyLine);
    if (reply.contains("limit")) {
        invocation.output.line("limit: " + reply["limit"].get<std::string>());
    }
    // Comes last so that the settings are already printed when a failed check throws. Without
    // --check the line is empty and nothing is added.
    if (!checkLine.empty()) {
        if (exit == ExitCode::done) {
            invocation.output.line(checkLine);
        } else {
            throw CommandFailure(exit, checkLine);
        }
    }
    return exit;
}

} // namespace korvanta::cli
