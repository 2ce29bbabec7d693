/*
 * Keeps the user's yes or no for each folder's agent settings and runs the queue of questions that
 * obtains it. `decision` looks an answer up, and `ask` adds a question to the queue or joins the
 * one already there for that folder. The text getters describe the front question, and `trust` or
 * `decline` takes it off, stores the answer and hands it to whoever waits. Answers aren't held in
 * memory: each lookup parses the settings list again and each change rewrites it whole. Stored
 * answers and queued questions are both matched through `folderKey`.
 */
#include "app/Chat/FolderTrust.hpp"

#include <algorithm>

#include <QTimer>
#include <QVariantMap>

#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// Works on the text alone, without reading the disk: "/a/./b/../c" gives "/a/c", but a symbolic
// link keeps its own name and so its own answer.
std::string folderKey(const fs::path& folder) { return folder.lexically_normal().string(); }

QString qt(const std::string& text) { return QString::fromStdString(TextRules::validUTF8(text)); }

// The separator goes in only once `out` holds something, so {"a", "b"} gives "a, b" and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

} // namespace

FolderTrust::FolderTrust(QSettings& settings, QObject* parent) : QObject(parent), settings_(settings) {}

// A missing list yields an invalid QVariant, which converts to an empty list: no folder is
// answered then.
std::vector<FolderTrust::Answer> FolderTrust::read() const {
    std::vector<Answer> out;
    for (const QVariant& item : settings_.value(key).toList()) {
        const QVariantMap map = item.toMap();
        Answer answer;
        answer.folder = map.value("folder").toString().toStdString();
        // An entry without this value reads as false, so it counts as declined.
        answer.trusted = map.value("trusted").toBool();
        const QVariantMap files = map.value("files").toMap();
        for (auto it = files.begin(); it != files.end(); ++it) {
            answer.digests[it.key().toStdString()] = it.value().toString().toStdString();
        }
        // Folders are looked up by this string, so an entry without one could not be matched and
        // is dropped.
        if (!answer.folder.empty()) {
            out.push_back(std::move(answer));
        }
    }
    return out;
}

// Replaces the stored list as a whole, so `answers` must hold the entries to keep as well as the
// changed one.
void FolderTrust::write(const std::vector<Answer>& answers) {
    QVariantList list;
    for (const auto& answer : answers) {
        QVariantMap files;
        for (const auto& [path, digest] : answer.digests) {
            files.insert(QString::fromStdString(path), QString::fromStdString(digest));
        }
        list.append(QVariantMap{{"folder", QString::fromStdString(answer.folder)},
                                {"trusted", answer.trusted},
                                {"files", files}});
    }
    if (list.isEmpty()) {
        settings_.remove(key);
    } else {
        settings_.setValue(key, list);
    }
    // Sync writes to storage at once instead of leaving it to the event loop, and comes before the
    // signal that makes the folder list reload.
    settings_.sync();
    emit foldersChanged();
}

// The pointer leads into `answers`, so the caller must keep that vector alive and unchanged while
// using it. This is why callers hold the result of `read` in a local.
const FolderTrust::Answer* FolderTrust::answerFor(const std::string& folder, const std::vector<Answer>& answers) const {
    auto found = std::find_if(answers.begin(), answers.end(), [&](const Answer& answer) { return answer.folder == folder; });
    return found == answers.end() ? nullptr : &*found;
}

std::optional<FolderTrust::Decision> FolderTrust::decision(const fs::path& folder,
                                                           const agent::ProjectSettings& found) const {
    const auto answers = read();
    const Answer* answer = answerFor(folderKey(folder), answers);
    // The maps are compared whole, paths and digests. With {a: 1} stored and {a: 1, b: 2} found,
    // there is no decision, and a "no" lapses this way just as a "yes" does.
    if (answer == nullptr || answer->digests != found.digests()) {
        return std::nullopt;
    }
    return answer->trusted ? Decision::trusted : Decision::declined;
}

void FolderTrust::ask(const fs::path& folder, agent::ProjectSettings found, QObject* receiver,
                      std::function<void(bool)> done) {
    // This local hides the class constant `key`, the name of the settings entry.
    const std::string key = folderKey(folder);
    for (auto& question : questions_) {
        if (folderKey(question.folder) == key) {
            // The latest settings replace the ones the question held, so the answer is stored with
            // their digests and also serves those who asked earlier.
            question.found = std::move(found);
            question.waiting.emplace_back(receiver, std::move(done));
            // The getters read only the front question, so a change further back alters nothing on
            // show.
            if (&question == &questions_.front()) {
                emit questionChanged();
            }
            return;
        }
    }
    questions_.push_back(Question{folder, std::move(found), {}});
    questions_.back().waiting.emplace_back(receiver, std::move(done));
    // A size of one means the new question is itself the front; otherwise another is showing and
    // this one waits its turn.
    if (questions_.size() == 1) {
        emit questionChanged();
    }
}

std::string FolderTrust::agentsOf(const agent::ProjectSettings& found) {
    const bool claude = found.has(agent::Harness::claude);
    const bool codex = found.has(agent::Harness::codex);
    return claude && codex ? "Claude Code and Codex" : codex ? "Codex" : "Claude Code";
}

QString FolderTrust::title() const {
    if (questions_.empty()) {
        return {};
    }
    return qt("Use the settings in “" + questions_.front().folder.filename().string() + "”?");
}

QString FolderTrust::summary() const {
    if (questions_.empty()) {
        return {};
    }
    const auto& found = questions_.front().found;
    // A file with a problem counts as running programs even when its list of runs is empty, so the
    // text takes the stronger wording.
    const bool runs = std::any_of(found.files().begin(), found.files().end(),
                                  [](const agent::SettingsFile& file) { return !file.runs.empty() || file.problem; });
    std::string text = "This folder has its own settings for " + agentsOf(found) + ". ";
    text += runs ? "They run the programs below on this computer, with your files and sign-ins, as soon as a chat "
                   "starts or when you send a message. "
                 : "They start no program, but they change what the agent may do. ";
    text += "Use them only if you trust whoever wrote this folder.";
    // What declining costs, one clause per agent. With both, the sentence reads "Without them,
    // Claude Code works …, and Codex doesn't start here, …"; with neither, it is left out.
    std::vector<std::string> costs;
    if (found.has(agent::Harness::claude)) {
        costs.push_back("Claude Code works with your own settings alone, without this folder's permissions, hooks, "
                        "agents and skills");
    }
    if (found.codexStartsPrograms()) {
        costs.push_back("Codex doesn't start here, since its settings here start programs");
    }
    if (!costs.empty()) {
        text += " Without them, " + costs.front();
        for (std::size_t i = 1; i < costs.size(); ++i) {
            text += ", and " + costs[i];
        }
        text += ".";
    }
    return qt(text);
}

QString FolderTrust::changed() const {
    if (questions_.empty()) {
        return {};
    }
    const auto& question = questions_.front();
    const auto answers = read();
    // Found by folder alone, whatever its digests, because an outdated answer is exactly what the
    // comparison below needs.
    const Answer* answer = answerFor(folderKey(question.folder), answers);
    if (answer == nullptr) {
        return {};
    }
    const auto changed = question.found.changedSince(answer->digests);
    if (changed.empty()) {
        return {};
    }
    return qt(std::string(answer->trusted ? "Changed since you trusted this folder: "
                                          : "Changed since you last answered: ") +
              joined(changed));
}

QVariantList FolderTrust::files() const {
    QVariantList out;
    if (questions_.empty()) {
        return out;
    }
    for (const auto& file : questions_.front().found.files()) {
        QVariantList runs;
        for (const auto& run : file.runs) {
            runs.append(QVariantMap{{"when", qt(run.when)}, {"command", qt(run.command)}});
        }
        std::string sets;
        if (!file.sets.empty()) {
            // "Also" follows on from the runs listed for the same file. A file with a problem
            // doesn't get the "nothing" sentence, since its problem is reported in its own field.
            sets = (file.runs.empty() ? "Sets " : "Also sets ") + joined(file.sets);
        } else if (file.runs.empty() && !file.problem) {
            sets = "Runs nothing and sets nothing.";
        }
        out.append(QVariantMap{{"shown", qt(file.shown)},
                               {"agent", qt(std::string(agent::displayName(file.agent)))},
                               {"runs", runs},
                               {"sets", qt(sets)},
                               {"problem", qt(file.problem.value_or(""))}});
    }
    return out;
}

QVariantList FolderTrust::folders() const {
    QVariantList out;
    auto answers = read();
    std::sort(answers.begin(), answers.end(), [](const Answer& a, const Answer& b) { return a.folder < b.folder; });
    for (const auto& answer : answers) {
        // `folder` is the stored string, which `forget` compares exactly; `path` is the same
        // folder prepared for display.
        out.append(QVariantMap{{"folder", QString::fromStdString(answer.folder)},
                               {"name", qt(fs::path(answer.folder).filename().string())},
                               {"path", qt(answer.folder)},
                               {"trusted", answer.trusted},
                               {"state", answer.trusted ? "Trusted: its settings are used"
                                                        : "Not trusted: its settings are not used"}});
    }
    return out;
}

void FolderTrust::trust() { answer(true); }

void FolderTrust::decline() { answer(false); }

void FolderTrust::answer(bool trusted) {
    if (questions_.empty()) {
        return;
    }
    // The question leaves the queue before any signal goes out, so getters called from a signal
    // already see the next question or none.
    Question question = std::move(questions_.front());
    questions_.erase(questions_.begin());
    auto answers = read();
    const std::string key = folderKey(question.folder);
    // Removing the earlier entry first keeps one answer per folder.
    std::erase_if(answers, [&](const Answer& answer) { return answer.folder == key; });
    answers.push_back(Answer{key, trusted, question.found.digests()});
    write(answers);
    emit questionChanged();
    for (auto& [receiver, done] : question.waiting) {
        if (receiver) {
            // The zero timer runs `done` from the receiver's event loop after this method has
            // returned. A receiver destroyed before then cancels the call.
            QTimer::singleShot(0, receiver.data(), [done = std::move(done), trusted] { done(trusted); });
        }
    }
}

void FolderTrust::forget(const QString& folder) {
    auto answers = read();
    const auto before = answers.size();
    std::erase_if(answers, [&](const Answer& answer) { return answer.folder == folder.toStdString(); });
    // Writing only on a real removal avoids a needless `foldersChanged` for an unknown folder.
    if (answers.size() != before) {
        write(answers);
    }
}

} // namespace korvanta::app
