#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QSettings>
#include <QStringList>

#include "core/Base/FolderWatcher.hpp"
#include "core/Skill/DesignSkill.hpp"


namespace korvanta::app {

// The application's one choice of design skill: the skill the agents are given (`active`), the
// skills to choose from (`skills`: the built-in ones, then the Markdown files of the user's
// skills folder once it has been listed), the choice kept under "claudeDesignSkill" in the user
// settings, and the folder listed off the GUI thread and watched for changes. A file skill
// counts only when its real path lies inside the real skills folder and ends in ".md"; anything
// else reads as the adaptive skill. GUI thread only, except `current`.
class SkillChoice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString active READ activeID NOTIFY activeChanged)
    Q_PROPERTY(QStringList skills READ skillList NOTIFY skillsChanged)
    Q_PROPERTY(bool watching READ watching NOTIFY watchingChanged)

public:
    static constexpr const char* storedKey = "claudeDesignSkill";

    // `defaults` must outlive the choice. Creation neither lists, watches nor makes the folder.
    SkillChoice(QSettings& defaults, std::filesystem::path folder, QObject* parent = nullptr);
    ~SkillChoice() override;

    const DesignSkill& active() const { return active_; }
    const std::vector<DesignSkill>& skills() const { return skills_; }
    const std::filesystem::path& folder() const { return folder_; }
    bool watching() const { return watcher_ != nullptr; }
    bool listing() const { return listing_; }
    int picks() const { return picks_; }

    // The active skill, readable from any thread (the chats' skill loading runs off the GUI
    // thread).
    std::function<DesignSkill()> current() const;

    // Makes the skill the active one and stores it; nothing when it is active already.
    void pick(const DesignSkill& skill);
    // Lists the folder again off the GUI thread (`makeFolder`: makes it first, and watches it
    // once listed). Requests made while a listing runs fold into one more listing.
    Q_INVOKABLE void list(bool makeFolder);
    // `list(makeFolder: true)` while the folder is not watched, else `list(false)`.
    Q_INVOKABLE void refresh() { list(!watching()); }

    // The skill a stored string names, read against the skills folder (see the class comment).
    static DesignSkill read(const std::optional<std::string>& stored, const std::filesystem::path& folder);
    // Whether a file skill's path is one the choice accepts.
    static bool accepts(const std::filesystem::path& file, const std::filesystem::path& folder);

    // Runs on the listing's thread before the folder is read (tests hold a listing with it).
    std::function<void()> listingHook;

signals:
    void activeChanged();
    void skillsChanged();
    void watchingChanged();
    // A listing finished and its result was applied.
    void listed();

private:
    QString activeID() const;
    QStringList skillList() const;
    std::optional<std::string> storedValue() const;
    void setActive(const DesignSkill& skill);
    void finish(bool makeFolder, int picksAtStart, std::vector<DesignSkill> found, DesignSkill stored);
    void watch();
    void folderChanged(bool everything);

    struct Shared {
        std::mutex mutex;
        DesignSkill active = DesignSkill::adaptive();
    };

    QSettings& defaults_;
    std::filesystem::path folder_;
    std::vector<DesignSkill> skills_;
    DesignSkill active_ = DesignSkill::adaptive();
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<FolderWatcher> watcher_;
    bool listing_ = false;
    std::optional<bool> listAgain_;
    int picks_ = 0;
};

} // namespace korvanta::app
