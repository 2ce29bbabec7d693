#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QVariantList>

#include "agent/Trust/ProjectSettings.hpp"

namespace korvanta::app {

// Whether a project folder's own agent settings may be used (its Claude Code hooks, key helper
// and permissions, the MCP servers of its Codex configuration), decided by the user once for
// that folder and that content, and the question that asks it. The answer is kept in the
// application's settings (`folderTrust`: each folder with the digest of each settings file it
// had when the user answered), never in a file the project could carry: when a file is added,
// changed or removed, the folder counts as unanswered again, and the question names what
// changed. Chats ask through `ask`; the main window shows the question (one at a time, the chats
// asking about the same folder share it) and answers it. GUI thread only.
class FolderTrust : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY questionChanged)
    Q_PROPERTY(QString title READ title NOTIFY questionChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY questionChanged)
    Q_PROPERTY(QString changed READ changed NOTIFY questionChanged)
    // Each file: {shown, agent, runs: [{when, command}], sets, problem}.
    Q_PROPERTY(QVariantList files READ files NOTIFY questionChanged)
    // Each folder answered: {folder, name, trusted, state}.
    Q_PROPERTY(QVariantList folders READ folders NOTIFY foldersChanged)

public:
    enum class Decision { trusted, declined };
    static constexpr const char* key = "folderTrust";

    explicit FolderTrust(QSettings& settings, QObject* parent = nullptr);

    // The user's answer for the folder with exactly these settings files, if any.
    std::optional<Decision> decision(const std::filesystem::path& folder, const agent::ProjectSettings& found) const;
    // Puts the question for the folder (after any already up); `done` runs on the receiver's
    // thread with the answer, unless the receiver is gone by then.
    void ask(const std::filesystem::path& folder, agent::ProjectSettings found, QObject* receiver,
             std::function<void(bool trusted)> done);

    bool asking() const { return !questions_.empty(); }
    QString title() const;
    QString summary() const;
    QString changed() const;
    QVariantList files() const;
    QVariantList folders() const;

    // "Trust This Folder": its settings are used from now on, while they stay as they are.
    Q_INVOKABLE void trust();
    // "Don't Use Its Settings" (the default; Escape).
    Q_INVOKABLE void decline();
    // Forgets the answer for a folder (as `folders` names it): its next chat asks again. A chat
    // already running keeps the settings it started with.
    Q_INVOKABLE void forget(const QString& folder);

    // "Claude Code and Codex", "Claude Code": whose files the settings are.
    static std::string agentsOf(const agent::ProjectSettings& found);

signals:
    void questionChanged();
    void foldersChanged();

private:
    struct Answer {
        std::string folder;
        bool trusted = false;
        std::map<std::string, std::string> digests;
    };
    struct Question {
        std::filesystem::path folder;
        agent::ProjectSettings found;
        std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> waiting;
    };

    std::vector<Answer> read() const;
    void write(const std::vector<Answer>& answers);
    const Answer* answerFor(const std::string& folder, const std::vector<Answer>& answers) const;
    void answer(bool trusted);

    QSettings& settings_;
    std::vector<Question> questions_;
};

} // namespace korvanta::app
