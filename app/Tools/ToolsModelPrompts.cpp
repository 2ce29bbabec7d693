#include "app/Tools/ToolsModel.hpp"

#include <algorithm>
#include <cmath>

#include <QFileSystemWatcher>
#include <QTimer>

#include "app/Tools/KorvantaTools.hpp"
#include "core/Skill/StandaloneInstall.hpp"

// The banner's prompts and the watch of the provider's render limit.

namespace korvanta::app {

namespace fs = std::filesystem;

// MARK: Prompts and banner

std::optional<ToolsModel::Prompt> ToolsModel::prompt() const { return promptFor(status_, limit_, now()); }

std::optional<ToolsModel::Banner> ToolsModel::banner() const {
    return bannerFor(confirmation_, pressed_, prompt(), dismissed_, status_);
}

std::optional<ToolsModel::Prompt> ToolsModel::promptFor(const Status& status, const std::optional<RenderLimit>& limit,
                                                        Date now) {
    switch (status.kind) {
    case Status::Kind::missing:
        return Prompt{status.text, "Install", Action::install()};
    case Status::Kind::locating:
    case Status::Kind::working:
        return std::nullopt;
    case Status::Kind::ready:
        break;
    }
    const InstalledTools& tools = *status.tools;
    if (tools.version < KorvantaTools::minimum) {
        return Prompt{"korvanta " + tools.version.description() + " is installed, and this app needs " +
                          KorvantaTools::minimum.description() + " or newer.",
                      "Update", Action::update()};
    }
    if (limit) {
        return Prompt{limit->message(now), std::nullopt, std::nullopt};
    }
    if (auto duplicate = duplicatePrompt(tools)) {
        return duplicate;
    }
    if (!(tools.version < KorvantaVersion::current())) {
        return std::nullopt;
    }
    return Prompt{"korvanta " + KorvantaVersion::current().description() + " is available. You have " +
                      tools.version.description() + ".",
                  "Update", Action::update()};
}

std::optional<ToolsModel::Prompt> ToolsModel::duplicatePrompt(const InstalledTools& tools) {
    if (tools.shadowed.empty()) {
        return std::nullopt;
    }
    std::string text = "Two copies of korvanta are installed. Korvanta and Terminal use " +
                       homeAbbreviated(tools.copy.path) + ", and " + homeAbbreviated(tools.shadowed.front().path) +
                       " never runs.";
    std::vector<const ToolCopy*> copies{&tools.copy};
    for (const auto& copy : tools.shadowed) {
        copies.push_back(&copy);
    }
    for (const ToolCopy* copy : copies) {
        if (copy->kind != ToolCopy::Kind::standalone) {
            continue;
        }
        // Removing a prefix takes away its own link and versions only: the button is offered
        // when the named copy is that link, never for another link into the same versions.
        fs::path own = prefix(*copy);
        if (fs::path(copy->path).lexically_normal() == StandaloneInstall::link(own).lexically_normal()) {
            return Prompt{text, "Remove the " + homeAbbreviated(copy->path) + " copy", Action::removeStandalone(own)};
        }
        break;
    }
    return Prompt{text + " Remove one; `korvanta doctor` shows how.", std::nullopt, std::nullopt};
}

std::optional<ToolsModel::Banner> ToolsModel::bannerFor(const std::optional<Confirmation>& confirmation,
                                                        const std::optional<Pressed>& pressed,
                                                        const std::optional<Prompt>& prompt, bool dismissed,
                                                        const Status& status) {
    if (confirmation) {
        return Banner{Banner::Kind::done, {}, confirmation->label, confirmation->text};
    }
    if (pressed) {
        std::string label;
        switch (pressed->action.kind) {
        case Action::Kind::install:
            label = "Installing\u2026";
            break;
        case Action::Kind::update:
            label = "Updating\u2026";
            break;
        case Action::Kind::removeStandalone:
            label = "Removing\u2026";
            break;
        }
        return Banner{Banner::Kind::running, pressed->prompt, label, {}};
    }
    if (prompt && !dismissed) {
        return Banner{Banner::Kind::prompt, *prompt, {}, {}};
    }
    if (status.kind == Status::Kind::working) {
        return Banner{Banner::Kind::working, {}, {}, status.text};
    }
    return std::nullopt;
}

QVariantMap ToolsModel::bannerValue() const {
    auto current = banner();
    if (!current) {
        return {};
    }
    static const char* kinds[] = {"prompt", "running", "done", "working"};
    QVariantMap value;
    value["kind"] = QString::fromLatin1(kinds[static_cast<int>(current->kind)]);
    switch (current->kind) {
    case Banner::Kind::prompt:
    case Banner::Kind::running:
        value["text"] = QString::fromStdString(current->prompt.text);
        value["button"] = current->prompt.button ? QString::fromStdString(*current->prompt.button) : QString();
        value["label"] = QString::fromStdString(current->label);
        break;
    case Banner::Kind::done:
    case Banner::Kind::working:
        value["text"] = QString::fromStdString(current->text);
        value["label"] = QString::fromStdString(current->label);
        break;
    }
    return value;
}

QString ToolsModel::statusText() const { return QString::fromStdString(status_.text); }

// MARK: Render limit

void ToolsModel::checkLimit() {
    auto current = RenderLimit::current(environment_, now());
    if (current == limit_) {
        return;
    }
    if (!limit_ && current) {
        setDismissed(false);
    }
    setLimit(current);
    if (limitExpiry_ != nullptr) {
        limitExpiry_->stop();
    }
    if (current && current->resetsAt) {
        armExpiry(*current->resetsAt);
    }
}

void ToolsModel::armExpiry(Date resetsAt) {
    if (limitExpiry_ == nullptr) {
        limitExpiry_ = new QTimer(this);
        limitExpiry_->setSingleShot(true);
    }
    double seconds = std::chrono::duration<double>(resetsAt - now()).count();
    double units = std::max(seconds + 1, 1.0);
    double milliseconds = units * static_cast<double>(options_.timing.second.count());
    // A timer holds at most about 24 days; a longer wait is taken in steps.
    constexpr double longest = 86400000.0;
    const bool stepped = !std::isfinite(milliseconds) || milliseconds > longest;
    limitExpiry_->disconnect();
    limitExpiry_->setInterval(static_cast<int>(std::ceil(stepped ? longest : milliseconds)));
    connect(limitExpiry_, &QTimer::timeout, this, [this, stepped, resetsAt] {
        if (stepped) {
            armExpiry(resetsAt);
        } else {
            checkLimit();
        }
    });
    limitExpiry_->start();
}

std::optional<std::chrono::milliseconds> ToolsModel::pendingExpiry() const {
    if (limitExpiry_ == nullptr || !limitExpiry_->isActive()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(limitExpiry_->interval());
}

void ToolsModel::watchLimit() {
    if (limitWatcher_ != nullptr) {
        return;
    }
    fs::path folder = RenderLimit::stateDirectory(environment_);
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        return;
    }
    auto* watcher = new QFileSystemWatcher(this);
    if (!watcher->addPath(QString::fromStdString(folder.string()))) {
        delete watcher;
        return;
    }
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { checkLimit(); });
    limitWatcher_ = watcher;
}

} // namespace korvanta::app
