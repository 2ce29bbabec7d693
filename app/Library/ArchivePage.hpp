#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/Library/ArchivedSetList.hpp"
#include "app/Look/MenuContent.hpp"
#include "core/Store/IconSet.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

class ProjectModel;

// The archive page beside its grid: the chips of the archived sets (restore, delete for good)
// and the two confirmations that delete for good, for icons (the project's pending list) and
// for a set. The texts say what leaves the disk; a set's count is the icon folders found in it
// on disk, read off the GUI thread. Every close of a confirmation clears what it waited on.
// GUI thread only.
class ArchivePage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(QObject* sets READ setsObject CONSTANT)
    // The leading inset of the chips' row: clear of the sidebar toggle and the window buttons
    // while the sidebar hides.
    Q_PROPERTY(double setsLeading READ setsLeading NOTIFY setsLeadingChanged)
    Q_PROPERTY(bool askingIcons READ askingIcons NOTIFY iconsQuestionChanged)
    Q_PROPERTY(QString iconsTitle READ iconsTitle NOTIFY iconsQuestionChanged)
    Q_PROPERTY(QString iconsMessage READ iconsMessage NOTIFY iconsQuestionChanged)
    Q_PROPERTY(bool askingSet READ askingSet NOTIFY setQuestionChanged)
    Q_PROPERTY(QString setTitle READ setTitle NOTIFY setQuestionChanged)
    Q_PROPERTY(QString setMessage READ setMessage NOTIFY setQuestionChanged)
    // An archived set's menu, filled by `prepareSetMenu`.
    Q_PROPERTY(MenuContent* setMenu READ setMenu CONSTANT)

public:
    explicit ArchivePage(QObject* parent = nullptr);
    ~ArchivePage() override;

    // The confirmation's texts for icons waiting to be deleted.
    static std::string deleteTitle(const std::vector<IconSnapshot>& icons);
    static std::string deleteMessage(const std::vector<IconSnapshot>& icons);
    // The confirmation's texts for a set holding `count` icon folders.
    static std::string deleteSetTitle(const std::string& title);
    static std::string deleteSetMessage(const std::string& setID, long count);

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    ArchivedSetList& sets() { return sets_; }
    double setsLeading() const;
    bool askingIcons() const;
    QString iconsTitle() const;
    QString iconsMessage() const;
    bool askingSet() const { return deleting_.has_value() && deletingCount_.has_value(); }
    QString setTitle() const;
    QString setMessage() const;
    // The set waiting for its confirmation (its folders still being counted or not).
    const std::optional<IconSet>& deleting() const { return deleting_; }

    // Fills `setMenu` for an archived set's chip: "Restore Set", and "Delete Set…" unless a
    // running render writes into it; false (no menu) for a set the page does not show. Its items
    // act on that set by id; once the set leaves the page `setMenuGone` closes the menu.
    Q_INVOKABLE bool prepareSetMenu(const QString& id);
    MenuContent* setMenu() { return &setMenu_; }
    Q_INVOKABLE void restoreSet(const QString& id);
    // Asks before deleting a set; nothing for a set a running render writes into.
    Q_INVOKABLE void askDeleteSet(const QString& id);
    Q_INVOKABLE void confirmDeleteSet();
    Q_INVOKABLE void dismissDeleteSet();
    Q_INVOKABLE void confirmDeleteIcons();
    Q_INVOKABLE void dismissDeleteIcons();

signals:
    void projectChanged();
    void setsLeadingChanged();
    void iconsQuestionChanged();
    void setQuestionChanged();
    // The set the open menu was opened for left the page: the view closes the menu.
    void setMenuGone();

private:
    QObject* projectObject() const;
    void setProjectObject(QObject* project);
    QObject* setsObject() { return &sets_; }
    void refresh();
    bool writing(const std::string& setID) const;

    QPointer<ProjectModel> project_;
    ArchivedSetList sets_;
    MenuContent setMenu_;
    std::string menuSet_;
    std::optional<IconSet> deleting_;
    std::optional<long> deletingCount_;
    std::uint64_t asks_ = 0;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace korvanta::app
