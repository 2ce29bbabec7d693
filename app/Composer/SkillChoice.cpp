#include "app/Composer/SkillChoice.hpp"

#include "app/Hosts/AgentIO.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Skill/SkillSource.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// Whether `path` is `folder` or lies below it, both taken as they are.
bool below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) {
            continue;
        }
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return p != path.end();
}

} // namespace

SkillChoice::SkillChoice(QSettings& defaults, fs::path folder, QObject* parent)
    : QObject(parent), defaults_(defaults), folder_(std::move(folder)), skills_(DesignSkill::builtIn()) {
    active_ = read(storedValue(), folder_);
    shared_->active = active_;
}

SkillChoice::~SkillChoice() = default;

bool SkillChoice::accepts(const fs::path& file, const fs::path& folder) {
    if (TextRules::lowercased(file.extension().string()) != ".md") {
        return false;
    }
    std::error_code error;
    const fs::path realFolder = fs::canonical(folder, error);
    if (error) {
        return false;
    }
    const fs::path realFile = fs::canonical(file, error);
    if (error || fs::is_directory(realFile, error)) {
        return false;
    }
    return TextRules::lowercased(realFile.extension().string()) == ".md" && below(realFile, realFolder);
}

DesignSkill SkillChoice::read(const std::optional<std::string>& stored, const fs::path& folder) {
    DesignSkill skill = SkillSource::skill(stored);
    if (skill.kind() == DesignSkill::Kind::file && !accepts(skill.fileURL(), folder)) {
        return DesignSkill::adaptive();
    }
    return skill;
}

std::function<DesignSkill()> SkillChoice::current() const {
    return [shared = shared_, folder = folder_] {
        DesignSkill skill = DesignSkill::adaptive();
        {
            std::lock_guard guard(shared->mutex);
            skill = shared->active;
        }
        // The file may have been swapped for a link to somewhere else since it was picked.
        if (skill.kind() == DesignSkill::Kind::file && !accepts(skill.fileURL(), folder)) {
            return DesignSkill::adaptive();
        }
        return skill;
    };
}

std::optional<std::string> SkillChoice::storedValue() const {
    const QVariant value = defaults_.value(QString::fromLatin1(storedKey));
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

QString SkillChoice::activeID() const { return QString::fromStdString(active_.id()); }

QStringList SkillChoice::skillList() const {
    QStringList ids;
    for (const DesignSkill& skill : skills_) {
        ids << QString::fromStdString(skill.id());
    }
    return ids;
}

void SkillChoice::setActive(const DesignSkill& skill) {
    if (skill == active_) {
        return;
    }
    active_ = skill;
    {
        std::lock_guard guard(shared_->mutex);
        shared_->active = skill;
    }
    emit activeChanged();
}

void SkillChoice::pick(const DesignSkill& skill) {
    if (skill == active_) {
        return;
    }
    ++picks_;
    setActive(skill);
    const QString key = QString::fromLatin1(storedKey);
    if (auto stored = SkillSource::stored(skill)) {
        defaults_.setValue(key, QString::fromStdString(*stored));
    } else {
        defaults_.remove(key);
    }
}

void SkillChoice::list(bool makeFolder) {
    if (listing_) {
        listAgain_ = makeFolder || listAgain_.value_or(false);
        return;
    }
    listing_ = true;
    struct Found {
        std::vector<DesignSkill> skills;
        DesignSkill stored = DesignSkill::adaptive();
    };
    const int picksAtStart = picks_;
    AgentIO::run(
        this,
        [folder = folder_, stored = storedValue(), makeFolder, hook = listingHook] {
            if (hook) {
                hook();
            }
            if (makeFolder) {
                try {
                    SkillSource::createFolder(folder);
                } catch (const std::exception&) {
                    // The listing goes on and finds the built-in skills alone.
                }
            }
            Found found;
            for (DesignSkill& skill : SkillSource::skills(folder)) {
                if (skill.kind() != DesignSkill::Kind::file || accepts(skill.fileURL(), folder)) {
                    found.skills.push_back(std::move(skill));
                }
            }
            found.stored = read(stored, folder);
            return found;
        },
        [this, makeFolder, picksAtStart](Found found) {
            finish(makeFolder, picksAtStart, std::move(found.skills), std::move(found.stored));
        });
}

void SkillChoice::finish(bool makeFolder, int picksAtStart, std::vector<DesignSkill> found, DesignSkill stored) {
    listing_ = false;
    if (makeFolder && watcher_ == nullptr) {
        watch();
    }
    if (found != skills_) {
        skills_ = std::move(found);
        emit skillsChanged();
    }
    // A pick made while the listing ran is newer than what the listing read.
    if (picks_ == picksAtStart) {
        setActive(stored);
    }
    emit listed();
    if (listAgain_) {
        const bool make = *listAgain_;
        listAgain_.reset();
        list(make && watcher_ == nullptr);
    }
}

void SkillChoice::watch() {
    std::error_code error;
    if (!fs::is_directory(folder_, error)) {
        return;
    }
    QPointer<QObject> self(this);
    watcher_ = std::make_unique<FolderWatcher>(folder_, 0, std::chrono::milliseconds(50), [self](FolderWatcher::Batch batch) {
        const bool everything = batch.everything;
        AgentIO::deliver(self, [self, everything] {
            if (auto* choice = qobject_cast<SkillChoice*>(self.data())) {
                choice->folderChanged(everything);
            }
        });
    });
    watcher_->start();
    // The watch is in place once the choice says it watches (one folder: a moment's work).
    watcher_->sync();
    emit watchingChanged();
}

void SkillChoice::folderChanged(bool everything) {
    if (watcher_ == nullptr) {
        return;
    }
    // The folder itself was deleted or moved away: the watch ends with it.
    std::error_code error;
    if (everything && !fs::is_directory(folder_, error)) {
        watcher_.reset();
        emit watchingChanged();
    }
    list(false);
}

} // namespace korvanta::app
