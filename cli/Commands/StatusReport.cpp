#include "cli/Commands/StatusReport.hpp"

#include <algorithm>

#include "core/Base/FileBytes.hpp"
#include "core/Base/NumberText.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Generator/CodexImageGen.hpp"
#include "core/Generator/ImageModels.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Skill/KorvantaVersion.hpp"

namespace korvanta::cli {

namespace {

std::string caption(const std::string& stage) {
    if (stage == "preview") {
        return "preparing";
    }
    if (stage == "draw") {
        return "drawing layers";
    }
    if (stage == "fit") {
        return "fitting layers";
    }
    if (stage == "pack") {
        return "packing";
    }
    if (stage == "sheet") {
        return "reviewing";
    }
    return "building";
}

std::string quoted(const nlohmann::json& text) {
    return "\"" + text.get<std::string>() + "\"";
}

std::string ageText(const std::string& started) {
    auto date = StateCoding::parseDate(started);
    if (!date) {
        return started;
    }
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(StateCoding::now() - *date).count();
    return std::to_string(std::max<long long>(0, seconds)) + " s";
}

} // namespace

nlohmann::json StatusReport::project(const ProjectStore& store, const Environment& environment) {
    Project project = store.readProject();
    nlohmann::json report;
    report["project"] = {{"root", store.root().string()},
                         {"schema", project.schema},
                         {"created", StateCoding::formatDate(project.created)}};
    report["tool"] = {{"version", std::string(KorvantaVersion::currentText)}};

    nlohmann::json image = nlohmann::json::object();
    try {
        ImageSettings settings = ImageSettings::load(environment);
        image["provider"] = rawValue(settings.provider);
        auto model = settings.model(settings.provider);
        if (!model && settings.provider == ImageProvider::codex) {
            model = CodexImageGen(environment, {}).settings(ImageRequest{}).first;
        } else if (!model) {
            model = ImageModels::defaultModel(settings.provider);
        }
        image["model"] = model ? nlohmann::json(*model) : nlohmann::json();
        if (settings.provider == ImageProvider::custom && settings.baseURL) {
            image["baseURL"] = *settings.baseURL;
        }
    } catch (const std::exception& error) {
        image["provider"] = nullptr;
        image["model"] = nullptr;
        image["problem"] = error.what();
    }
    if (auto limit = RenderLimit::current(environment, std::chrono::system_clock::now())) {
        image["limit"] = limit->message(std::chrono::system_clock::now());
    }
    report["image"] = image;

    nlohmann::json sets = nlohmann::json::array();
    for (const auto& set : store.readSets()) {
        std::int64_t live = 0;
        try {
            for (const auto& icon : store.readIcons(set.id)) {
                live += icon.icon.archived ? 0 : 1;
            }
        } catch (const StoreError&) {
        }
        sets.push_back({{"id", set.id}, {"title", set.title}, {"archived", set.archived}, {"icons", live}});
    }
    report["sets"] = sets;

    nlohmann::json jobs = nlohmann::json::array();
    for (const auto& job : store.readJobs()) {
        if (!job.alive) {
            continue;
        }
        jobs.push_back({{"id", job.id()},
                        {"mode", std::string(JobMarker::text(job.mode()))},
                        {"set", job.set()},
                        {"slug", job.slug()},
                        {"title", job.title()},
                        {"pid", job.pid()},
                        {"hostPID", job.hostPID() ? nlohmann::json(*job.hostPID()) : nlohmann::json()},
                        {"started", StateCoding::formatDate(job.started())}});
    }
    report["jobs"] = jobs;
    return report;
}

nlohmann::json StatusReport::builds(const ProjectStore& store, const std::string& set, const std::string& slug,
                                    bool full) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& direction : store.buildDirections(set, slug)) {
        nlohmann::json entry = {{"direction", direction.name}, {"folder", direction.folder.string()}};
        auto run = store.readBuildRun(set, slug, direction.name);
        auto record = store.readBuildRecord(set, slug, direction.name);
        if (run && run->isLive()) {
            entry["state"] = "running";
            entry["stage"] = run->stage ? nlohmann::json(*run->stage) : nlohmann::json();
        } else if (record && record->failed) {
            entry["state"] = "failed";
            entry["failed"] = *record->failed;
        } else if (record) {
            entry["state"] = "built";
        } else if (run && run->state == BuildRun::State::failed) {
            entry["state"] = "failed";
            entry["failed"] = run->failed ? nlohmann::json(*run->failed) : nlohmann::json();
        } else {
            entry["state"] = "none";
        }
        if (record) {
            auto relative = [&](const std::string& path) { return (direction.folder / path).string(); };
            if (record->package) {
                entry["package"] = relative(*record->package);
            }
            if (record->hero) {
                entry["hero"] = relative(*record->hero);
            }
            if (full && record->renders) {
                nlohmann::json renders = nlohmann::json::object();
                for (const auto& [rendition, path] : *record->renders) {
                    renders[rendition] = relative(path);
                }
                entry["renders"] = renders;
            }
            entry["built"] = StateCoding::formatDate(record->built);
        }
        if (full) {
            entry["round"] = BuildRun::roundIn(direction.folder);
            if (auto review = FileBytes::readRegular(direction.folder / "out" / "review.json")) {
                try {
                    entry["review"] = StateCoding::parse(*review);
                } catch (const std::exception&) {
                    // A review being written or broken is left out.
                }
            }
        }
        list.push_back(entry);
    }
    return list;
}

nlohmann::json StatusReport::iconSummary(const ProjectStore& store, const IconSnapshot& snapshot, bool full) {
    const Icon& icon = snapshot.icon;
    nlohmann::json entry = {{"id", snapshot.id},
                            {"set", snapshot.setID},
                            {"slug", icon.slug},
                            {"title", icon.title},
                            {"mode", std::string(toText(icon.mode))},
                            {"parent", icon.parent ? nlohmann::json(icon.parent->path()) : nlohmann::json()},
                            {"alpha", icon.image.alpha},
                            {"favorite", icon.favorite},
                            {"archived", icon.archived},
                            {"created", StateCoding::formatDate(icon.created)},
                            {"image", snapshot.imageURL.string()}};
    if (full) {
        entry["prompt"] = icon.prompt;
        entry["by"] = icon.by;
        nlohmann::json refs = nlohmann::json::array();
        for (const auto& ref : icon.refs) {
            refs.push_back(ref.toJSON());
        }
        entry["refs"] = refs;
        entry["generator"] = icon.generator ? icon.generator->toJSON() : nlohmann::json();
        entry["size"] = {{"width", icon.image.width}, {"height", icon.image.height}};
        entry["fixes"] = icon.fixes ? nlohmann::json(*icon.fixes) : nlohmann::json::array();
        nlohmann::json attempts = nlohmann::json::array();
        for (const auto& attempt : icon.fixAttempts.value_or(std::vector<FixAttempt>{})) {
            attempts.push_back(attempt.toJSON());
        }
        entry["fixAttempts"] = attempts;
    }
    entry["builds"] = builds(store, snapshot.setID, icon.slug, full);
    return entry;
}

nlohmann::json StatusReport::icons(const ProjectStore& store, const std::string& set) {
    store.readSet(set);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& snapshot : store.readIcons(set)) {
        list.push_back(iconSummary(store, snapshot, false));
    }
    return list;
}

nlohmann::json StatusReport::icon(const ProjectStore& store, const IconName& name) {
    return iconSummary(store, store.readIcon(name.set, name.slug), true);
}

std::string StatusReport::projectText(const nlohmann::json& report) {
    std::string text = "Project: " + report["project"]["root"].get<std::string>() + "\n";
    text += "Tool: korvanta " + report["tool"]["version"].get<std::string>() + "\n";
    const auto& image = report["image"];
    if (image.contains("problem")) {
        text += "Image: " + image["problem"].get<std::string>() + "\n";
    } else {
        text += "Image: " + image["provider"].get<std::string>();
        if (image["model"].is_string()) {
            text += " " + image["model"].get<std::string>();
        }
        if (image.contains("baseURL")) {
            text += " at " + image["baseURL"].get<std::string>();
        }
        text += "\n";
    }
    if (image.contains("limit")) {
        text += "Limit: " + image["limit"].get<std::string>() + "\n";
    }
    text += "Sets:\n";
    for (const auto& set : report["sets"]) {
        std::int64_t count = set["icons"].get<std::int64_t>();
        text += "  " + set["id"].get<std::string>() + " " + quoted(set["title"]) + " (" + std::to_string(count) +
                (count == 1 ? " icon" : " icons") + (set["archived"].get<bool>() ? ", archived" : "") + ")\n";
    }
    if (!report["jobs"].empty()) {
        text += "Running:\n";
        for (const auto& job : report["jobs"]) {
            text += "  " + job["mode"].get<std::string>() + " " + job["set"].get<std::string>() + "/" +
                    job["slug"].get<std::string>() + " " + quoted(job["title"]) + " (" +
                    ageText(job["started"].get<std::string>()) + ")\n";
        }
    }
    return text;
}

namespace {

std::string buildLines(const nlohmann::json& builds, const std::string& indent) {
    std::string text;
    for (const auto& build : builds) {
        std::string state = build["state"].get<std::string>();
        text += indent + "build " + build["direction"].get<std::string>() + ": ";
        if (state == "running") {
            text += "running: " + caption(build["stage"].is_string() ? build["stage"].get<std::string>() : "");
        } else if (state == "built") {
            text += "built: " + (build.contains("package") ? build["package"].get<std::string>() : std::string("no package"));
        } else if (state == "failed") {
            text += "failed: " + (build["failed"].is_string() ? build["failed"].get<std::string>() : std::string());
        } else {
            text += "not built";
        }
        text += "\n";
        if (build.contains("round")) {
            text += indent + "  round " + std::to_string(build["round"].get<std::int64_t>()) + "\n";
        }
        if (build.contains("hero")) {
            text += indent + "  hero: " + build["hero"].get<std::string>() + "\n";
        }
        if (build.contains("renders")) {
            for (const auto& [rendition, path] : build["renders"].items()) {
                text += indent + "  " + rendition + ": " + path.get<std::string>() + "\n";
            }
        }
    }
    return text;
}

std::string iconLine(const nlohmann::json& icon) {
    std::string text = icon["slug"].get<std::string>() + " " + quoted(icon["title"]) + " " +
                       icon["mode"].get<std::string>();
    if (icon["parent"].is_string()) {
        text += " from " + icon["parent"].get<std::string>();
    }
    text += icon["alpha"].get<bool>() ? ", transparent" : ", not transparent";
    if (icon["favorite"].get<bool>()) {
        text += ", favourite";
    }
    if (icon["archived"].get<bool>()) {
        text += ", archived";
    }
    return text + ": " + icon["image"].get<std::string>() + "\n";
}

} // namespace

std::string StatusReport::iconsText(const nlohmann::json& icons) {
    if (icons.empty()) {
        return "No icons yet.\n";
    }
    std::string text;
    for (const auto& icon : icons) {
        text += iconLine(icon);
        text += buildLines(icon["builds"], "  ");
    }
    return text;
}

std::string StatusReport::iconText(const nlohmann::json& icon) {
    std::string text = icon["set"].get<std::string>() + "/" + iconLine(icon);
    text += "  prompt: " + icon["prompt"].get<std::string>() + "\n";
    if (icon["generator"].is_object()) {
        text += "  drawn by: " + icon["generator"]["tool"].get<std::string>() + " " +
                icon["generator"]["model"].get<std::string>() + "\n";
    }
    for (const auto& ref : icon["refs"]) {
        if (ref.contains("path") && ref["path"].is_string()) {
            text += "  ref: " + ref["path"].get<std::string>() + "\n";
        } else {
            text += "  ref: " + ref.value("set", std::string()) + "/" + ref.value("icon", std::string()) + "\n";
        }
    }
    for (const auto& fix : icon["fixes"]) {
        text += "  fix: " + fix.get<std::string>() + "\n";
    }
    for (const auto& attempt : icon["fixAttempts"]) {
        std::string seconds = NumberText::fixed(attempt["seconds"].get<double>(), 1);
        text += "  fix attempt: " + attempt["kind"].get<std::string>() +
                (attempt["transparent"].get<bool>() ? ", transparent" : ", still opaque") + " (" + seconds + " s)\n";
    }
    text += buildLines(icon["builds"], "  ");
    return text;
}

} // namespace korvanta::cli
