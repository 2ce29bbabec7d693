#include "agent/Requirements/RequirementsReport.hpp"

#include <filesystem>

#include "core/Skill/CodexVersion.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta::agent {

namespace {

using State = RequirementCheck::State;

const RequirementFix imageSettings = RequirementFix::makeAction("Image Model Settings", RequirementAction::openImageSettings);

std::string providerName(ImageProvider provider) { return provider == ImageProvider::openai ? "OpenAI" : "OpenRouter"; }

// Escapes what a double-quoted shell word would still read: \ " $ `
std::string doubleQuotedBody(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

RequirementCheck checking() { return {State::checking, "Checking", std::nullopt, {}}; }

// "Found at <path>." with where the path stands when that is not the login shell's PATH.
std::string foundAt(const std::string& shown, SearchPaths::Place place) {
    switch (place) {
    case SearchPaths::Place::startPath:
        return "Found at " + shown + ", on the PATH Korvanta was started with.";
    case SearchPaths::Place::installFolder:
        return "Found at " + shown + ", outside your shell's PATH.";
    case SearchPaths::Place::unknown:
    case SearchPaths::Place::shellPath:
        break;
    }
    return "Found at " + shown + ".";
}

} // namespace

// Both agents install through npm on Linux; the pages tell the rest.
const std::string RequirementsReport::claudeInstallCommand = "npm install -g @anthropic-ai/claude-code";
const std::string RequirementsReport::claudePage = "https://www.anthropic.com/claude-code";
const std::string RequirementsReport::codexPage = "https://developers.openai.com/codex/cli";

std::string RequirementsReport::shortened(std::string_view path) const {
    if (!home.empty() && path.size() > home.size() && path.substr(0, home.size()) == home &&
        path[home.size()] == '/') {
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

std::string RequirementsReport::rcFileOf(std::string_view shell) {
    std::string name = std::filesystem::path(shell).filename().string();
    if (name == "bash") {
        return "~/.bashrc";
    }
    if (name == "zsh") {
        return "~/.zshrc";
    }
    return "~/.profile";
}

std::string RequirementsReport::capitalized(std::string_view text) {
    std::string out(text);
    bool start = true;
    for (char& c : out) {
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (space) {
            start = true;
            continue;
        }
        if (start && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!start && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        start = false;
    }
    return out;
}

// How a terminal runs a tool found at `path`: by its name when it is the first of that name on
// the search path, else by its path.
std::string RequirementsReport::commandWord(const std::string& name, bool onPath, const std::string& path) const {
    if (onPath) {
        return name;
    }
    std::string shown = shortened(path);
    if (shown.rfind("~/", 0) == 0) {
        return "~/" + SkillText::shellQuoted(shown.substr(2));
    }
    return SkillText::shellQuoted(shown);
}

std::string RequirementsReport::claudeWord() const { return commandWord("claude", claude.onPath, claude.path); }

std::string RequirementsReport::codexWord() const { return commandWord("codex", codex.onPath, codex.path); }

bool RequirementsReport::besideTool() const {
    return std::filesystem::path(iconComposer.path).filename() == "korvanta-ictool";
}

bool RequirementsReport::usable(Requirement agent) const {
    State state = check(agent).state;
    return state == State::ready || state == State::notice;
}

RequirementCheck RequirementsReport::check(Requirement requirement) const {
    switch (requirement) {
    case Requirement::imageModel:
        return imageCheck();
    case Requirement::tools:
        return toolsCheck();
    case Requirement::claude:
        return claudeCheck();
    case Requirement::codex:
        return codexCheck();
    case Requirement::iconComposer:
        return iconComposerCheck();
    }
    return checking();
}

RequirementCheck RequirementsReport::claudeCheck() const {
    switch (claude.kind) {
    case ClaudeProbe::Kind::checking:
        return checking();
    case ClaudeProbe::Kind::notInstalled:
        return {State::missing, "Not installed",
                "Install it, then sign in. Korvanta looks on your shell's PATH, on the PATH it was started with and in "
                "~/.local/bin.",
                {RequirementFix::command(claudeInstallCommand), RequirementFix::link("Install Page", claudePage)}};
    case ClaudeProbe::Kind::installed:
        break;
    }
    const std::string found = foundAt(shortened(claude.path), claude.place);
    const ClaudeAuth& auth = claude.auth;
    switch (auth.kind) {
    case ClaudeAuth::Kind::signedIn: {
        std::string sentence;
        if (auth.plan && !auth.plan->empty()) {
            sentence = "Signed in with a Claude " + capitalized(*auth.plan) + " plan.";
        } else if (auth.method == "api_key") {
            sentence = "Signed in with an API key.";
        } else if (auth.method == "third_party") {
            sentence = "Uses a cloud provider.";
        } else {
            sentence = "Signed in.";
        }
        return {State::ready, "Ready", sentence + " " + found, {}};
    }
    case ClaudeAuth::Kind::tooOld:
        return {State::notice, "Update",
                "Version " + auth.installedVersion + " is too old to report its sign-in. Update it, then check again.",
                {RequirementFix::command(claudeWord() + " update")}};
    case ClaudeAuth::Kind::signedOut:
        return {State::missing, "Not signed in",
                "Chats on Claude stop at \"Not logged in\" until you sign in. Run this in a terminal.",
                {RequirementFix::command(claudeWord() + " auth login")}};
    case ClaudeAuth::Kind::unknown:
        return {State::notice, "Sign-in unknown",
                "Korvanta could not read the sign-in. If a chat says \"Not logged in\", run this in a terminal.",
                {RequirementFix::command(claudeWord() + " auth login")}};
    }
    return checking();
}

RequirementCheck RequirementsReport::toolsCheck() const {
    switch (tools.kind) {
    case ToolsProbe::Kind::working:
        return {State::checking, "Working", tools.text, {}};
    case ToolsProbe::Kind::missing:
        return {State::missing, "Not installed", tools.text,
                {RequirementFix::makeAction("Install", RequirementAction::installTools)}};
    case ToolsProbe::Kind::tooOld:
        return {State::missing, "Update needed",
                "korvanta " + tools.version + " is installed, and this app needs " + tools.minimum + " or newer.",
                {RequirementFix::makeAction("Update", RequirementAction::updateTools)}};
    case ToolsProbe::Kind::checking:
        return checking();
    case ToolsProbe::Kind::ready:
        break;
    }
    std::string sentence = "korvanta " + tools.version + " at " + shortened(tools.path) + ".";
    if (tools.onPath) {
        return {State::ready, "Ready", sentence, {}};
    }
    std::string folder = std::filesystem::path(tools.path).parent_path().string();
    // The folder goes into a line the shell reads at every start: everything in it is escaped
    // for the double quotes, and the whole line is quoted again for the echo that writes it.
    std::string shellFolder;
    if (!home.empty() && folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 &&
        folder[home.size()] == '/') {
        shellFolder = "$HOME" + doubleQuotedBody(folder.substr(home.size()));
    } else {
        shellFolder = doubleQuotedBody(folder);
    }
    std::string line = "export PATH=\"" + shellFolder + ":$PATH\"";
    return {State::ready, "Ready",
            sentence + " Your shell's PATH leaves out " + shortened(folder) +
                ", so Korvanta runs it by its full path. To type korvanta in Terminal too, add the folder to PATH:",
            {RequirementFix::command("echo " + SkillText::shellQuoted(line) + " >> " + rcFile)}};
}

RequirementCheck RequirementsReport::codexCheck() const {
    switch (codex.kind) {
    case CodexProbe::Kind::checking:
        return checking();
    case CodexProbe::Kind::notInstalled: {
        std::vector<RequirementFix> fixes;
        if (codex.hasNpm) {
            fixes.push_back(RequirementFix::command("npm install -g @openai/codex"));
        } else if (codex.hasBrew) {
            fixes.push_back(RequirementFix::command("brew install codex"));
        }
        fixes.push_back(RequirementFix::link("Install Page", codexPage));
        return {State::missing, "Not installed",
                "Install the Codex CLI, then run codex login. Images through Codex need a ChatGPT sign-in.", fixes};
    }
    case CodexProbe::Kind::installed:
        break;
    }
    if (codex.version && !CodexVersion::isSupported(*codex.version)) {
        std::vector<int> minimum(std::begin(CodexVersion::minimum), std::end(CodexVersion::minimum));
        std::vector<RequirementFix> fixes;
        if (auto update = CodexVersion::updateCommand(codex.resolved ? *codex.resolved : codex.path)) {
            fixes.push_back(RequirementFix::command(*update));
        } else {
            fixes.push_back(RequirementFix::link("Install Page", codexPage));
        }
        return {State::missing, "Update needed",
                "codex " + CodexVersion::text(*codex.version) + " is installed, and this app needs " +
                    CodexVersion::text(minimum) + " or newer.",
                fixes};
    }
    const std::string found = foundAt(shortened(codex.path), codex.place);
    switch (codex.login) {
    case CodexLogin::chatGPT:
        return {State::ready, "Ready", "Signed in with ChatGPT. " + found, {}};
    case CodexLogin::apiKey:
        return {State::ready, "Ready", "Signed in with an API key, which runs chats. " + found, {}};
    case CodexLogin::other:
        return {State::ready, "Ready", "Signed in. " + found, {}};
    case CodexLogin::signedOut:
        return {State::missing, "Not signed in",
                "Chats on Codex, and images through it, wait for a sign-in. Run this in a terminal.",
                {RequirementFix::command(codexWord() + " login")}};
    case CodexLogin::unknown:
        return {State::notice, "Sign-in unknown",
                "Korvanta could not read Codex's sign-in. If chats or images fail, run this in a terminal.",
                {RequirementFix::command(codexWord() + " login")}};
    }
    return checking();
}

RequirementCheck RequirementsReport::iconComposerCheck() const {
    switch (iconComposer.kind) {
    case IconComposerProbe::Kind::checking:
        return checking();
    case IconComposerProbe::Kind::notFound:
        // The renderer ships with Korvanta: nothing to download, only a reinstall brings it back.
        return {State::missing, "Needed for builds",
                "Without it, korvanta build makes the .icon package but no renders. Reinstall Korvanta "
                "(`bash scripts/run`).",
                {}};
    case IconComposerProbe::Kind::found:
        break;
    }
    if (besideTool()) {
        return {State::ready, "Ready", "Found beside korvanta.", {}};
    }
    return {State::ready, "Ready", "Found at " + shortened(iconComposer.path) + ".", {}};
}

RequirementCheck RequirementsReport::imageCheck() const {
    if (image.kind == ImageChoiceProbe::Kind::checking) {
        return checking();
    }
    switch (image.provider) {
    case ImageProvider::custom:
        return {State::notice, "Custom",
                "A custom endpoint set in " + (image.settingsPath.empty() ? std::string("image.json") : image.settingsPath) +
                    ", which Korvanta can't check. korvanta image shows it.",
                {}};
    case ImageProvider::openai:
    case ImageProvider::openrouter: {
        std::string name = providerName(image.provider);
        if (!image.keyStored) {
            return {State::missing, "No key", "Images go through " + name + ", and no key is stored for it.",
                    {imageSettings}};
        }
        if (!image.model) {
            return {State::missing, "No model", "Pick the " + name + " model that draws.", {imageSettings}};
        }
        return {State::ready, "Ready", name + " draws with " + *image.model + ", billed to your key per image.", {}};
    }
    case ImageProvider::codex:
        break;
    }
    RequirementCheck codexRow = codexCheck();
    if (codexRow.state == State::checking) {
        return checking();
    }
    if (codexRow.state == State::missing) {
        return {State::missing, "Codex can't draw",
                "Images go through Codex, which isn't ready (see its row). Fix it, or add an OpenAI or OpenRouter key "
                "in Settings.",
                {imageSettings}};
    }
    if (codex.kind == CodexProbe::Kind::installed && codex.login == CodexLogin::apiKey) {
        return {State::missing, "ChatGPT sign-in",
                "Codex draws on a ChatGPT plan, and it's signed in with an API key. Sign in with ChatGPT, or add an "
                "OpenAI key in Settings to draw with that key instead.",
                {RequirementFix::command(codexWord() + " login"), imageSettings}};
    }
    return {State::ready, "Ready", "Codex draws on your ChatGPT plan, within its daily image limit.", {}};
}

bool RequirementsReport::settled() const {
    for (Requirement requirement : allRequirements) {
        if (check(requirement).state == State::checking) {
            return false;
        }
    }
    return true;
}

bool RequirementsReport::isRequired(Requirement requirement) const {
    switch (requirement) {
    case Requirement::imageModel:
    case Requirement::tools:
        return true;
    case Requirement::iconComposer:
        return false;
    case Requirement::claude:
    case Requirement::codex:
        return !usable(Requirement::claude) && !usable(Requirement::codex);
    }
    return false;
}

bool RequirementsReport::missingRequired() const {
    for (Requirement requirement : allRequirements) {
        if (isRequired(requirement) && check(requirement).state == State::missing) {
            return true;
        }
    }
    return false;
}

std::string RequirementsReport::brief(Requirement requirement) const {
    const std::string checkingBrief = "Checking\u2026";
    switch (requirement) {
    case Requirement::imageModel: {
        if (image.kind == ImageChoiceProbe::Kind::checking) {
            return checkingBrief;
        }
        switch (image.provider) {
        case ImageProvider::custom:
            return "A custom endpoint from image.json";
        case ImageProvider::openai:
        case ImageProvider::openrouter: {
            std::string name = providerName(image.provider);
            if (!image.keyStored) {
                return "No " + name + " key yet";
            }
            return image.model ? name + " with " + *image.model : "Pick the " + name + " model";
        }
        case ImageProvider::codex:
            break;
        }
        State codexState = codexCheck().state;
        if (codexState == State::checking) {
            return checkingBrief;
        }
        if (codexState == State::missing) {
            return "Codex isn't ready to draw";
        }
        if (codex.kind == CodexProbe::Kind::installed && codex.login == CodexLogin::apiKey) {
            return "Codex needs a ChatGPT sign-in to draw";
        }
        return "Codex, on your ChatGPT plan";
    }
    case Requirement::tools:
        switch (tools.kind) {
        case ToolsProbe::Kind::working:
            return tools.text;
        case ToolsProbe::Kind::missing:
            return "Renders and builds icons. Korvanta installs it.";
        case ToolsProbe::Kind::tooOld:
            return "korvanta " + tools.version + " is older than " + tools.minimum;
        case ToolsProbe::Kind::ready:
            return "korvanta " + tools.version;
        case ToolsProbe::Kind::checking:
            return checkingBrief;
        }
        break;
    case Requirement::claude:
        switch (claude.kind) {
        case ClaudeProbe::Kind::checking:
            return checkingBrief;
        case ClaudeProbe::Kind::notInstalled:
            return usable(Requirement::codex) ? "Not installed. Chats can run on Codex." : "Not installed";
        case ClaudeProbe::Kind::installed:
            break;
        }
        switch (claude.auth.kind) {
        case ClaudeAuth::Kind::signedIn:
            if (claude.auth.plan && !claude.auth.plan->empty()) {
                return "Signed in \u00B7 " + capitalized(*claude.auth.plan) + " plan";
            }
            if (claude.auth.method == "api_key") {
                return "Signed in with an API key";
            }
            if (claude.auth.method == "third_party") {
                return "Uses a cloud provider";
            }
            return "Signed in";
        case ClaudeAuth::Kind::tooOld:
            return "Version " + claude.auth.installedVersion + " can't report its sign-in";
        case ClaudeAuth::Kind::signedOut:
            return "Not signed in";
        case ClaudeAuth::Kind::unknown:
            return "Couldn't read the sign-in";
        }
        break;
    case Requirement::codex:
        switch (codex.kind) {
        case CodexProbe::Kind::checking:
            return checkingBrief;
        case CodexProbe::Kind::notInstalled:
            return usable(Requirement::claude) ? "Not installed. Chats can run on Claude." : "Not installed";
        case CodexProbe::Kind::installed:
            break;
        }
        if (codex.version && !CodexVersion::isSupported(*codex.version)) {
            return "codex " + CodexVersion::text(*codex.version) + " is too old";
        }
        switch (codex.login) {
        case CodexLogin::chatGPT:
            return "Signed in with ChatGPT";
        case CodexLogin::apiKey:
            return "Signed in with an API key";
        case CodexLogin::other:
            return "Signed in";
        case CodexLogin::signedOut:
            return "Not signed in";
        case CodexLogin::unknown:
            return "Couldn't read the sign-in";
        }
        break;
    case Requirement::iconComposer:
        switch (iconComposer.kind) {
        case IconComposerProbe::Kind::checking:
            return checkingBrief;
        case IconComposerProbe::Kind::notFound:
            return "Comes with Korvanta. For layered builds.";
        case IconComposerProbe::Kind::found:
            return besideTool() ? "Found beside korvanta. For layered builds." : "Found. For layered builds.";
        }
        break;
    }
    return checkingBrief;
}

} // namespace korvanta::agent
