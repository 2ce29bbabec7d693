#pragma once

#include <cstddef>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace korvanta::app {

class ProjectModel;

// The state of the floating Arrange controls over a grid page: whether they are shown (a grid
// page whose icons before the filter are not none), whether they were ever built, whether the
// panel is open, and the identity of the panel's content (a new one drops its state). Sort and
// names write straight into the project. GUI thread only.
class ArrangeControls : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool built READ built NOTIFY builtChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(int container READ container NOTIFY containerChanged)
    Q_PROPERTY(bool filterActive READ filterActive NOTIFY filterActiveChanged)
    // While a filter is on over a grid page: "2 of 11 icons shown"; empty otherwise. The filter
    // stays on from page to page, so the page says so beside the Arrange button.
    Q_PROPERTY(QString filterNote READ filterNote NOTIFY filterNoteChanged)
    // "newest", "oldest" or "title".
    Q_PROPERTY(QString sort READ sort NOTIFY sortChanged)
    Q_PROPERTY(bool names READ names WRITE setNames NOTIFY namesChanged)
    // [{value, title, symbol}] in the order of the sort orders.
    Q_PROPERTY(QVariantList sorts READ sorts CONSTANT)

public:
    explicit ArrangeControls(QObject* parent = nullptr);

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    bool shown() const { return shown_; }
    bool built() const { return built_; }
    bool isOpen() const { return open_; }
    int container() const { return container_; }
    bool filterActive() const;
    QString filterNote() const;
    // "{shown} of {total} icons shown" ("icon" for a page of one).
    static QString filterNote(std::size_t shown, std::size_t total);
    QString sort() const;
    bool names() const;
    void setNames(bool names);
    static QVariantList sorts();

    Q_INVOKABLE void openPanel();
    // Closes the panel; the view animates and then calls closeFinished().
    Q_INVOKABLE void close();
    // The closing animation of close() ended: a panel still closed gets a fresh content identity.
    Q_INVOKABLE void closeFinished();
    Q_INVOKABLE void chooseSort(const QString& sort);
    // Turns every filter off.
    Q_INVOKABLE void clearFilter();

signals:
    void projectChanged();
    void shownChanged();
    void builtChanged();
    void openChanged();
    void containerChanged();
    void filterActiveChanged();
    void filterNoteChanged();
    void sortChanged();
    void namesChanged();

private:
    QObject* projectObject() const;
    void setProjectObject(QObject* project);
    // Re-reads whether the controls show and runs the change rules.
    void follow();

    QPointer<ProjectModel> project_;
    bool shown_ = false;
    bool built_ = false;
    bool open_ = false;
    // close() ran and its animation has not ended.
    bool closing_ = false;
    int container_ = 0;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace korvanta::app
