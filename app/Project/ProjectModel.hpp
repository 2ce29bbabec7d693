#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "app/Chat/AgentHome.hpp"
#include "app/Project/BackStack.hpp"
#include "app/Project/BuildFollower.hpp"
#include "app/Project/FailedRenders.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/SetCommands.hpp"
#include "app/Project/BuildAppearance.hpp"
#include "app/Project/GridLayout.hpp"
#include "app/Project/IconFlight.hpp"
#include "app/Project/LayerStrip.hpp"
#include "app/Project/ProjectChanges.hpp"
#include "app/Project/ProjectRead.hpp"
#include "app/Project/Route.hpp"
#include "app/Project/SessionHistory.hpp"
#include "app/Base/Perf.hpp"
#include "core/Base/Environment.hpp"
#include "core/Store/IconFilter.hpp"
#include "core/Store/IconSet.hpp"
#include "core/Store/IconSnapshot.hpp"
#include "core/Store/IconSort.hpp"
#include "core/Store/RenderJob.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class ConversationHub;
class DockPreview;
class ImagePipeline;
class ImagePipelineHandle;
class ProjectWatcher;

// The open project behind one project window: its records read off the GUI thread and kept
// current from file-system events on the state folder (at most one read at a time, each result
// applied in one step), the lists derived from them, the window's preferences, and the services
// the project's chats ask of it. Lives on the GUI thread; every member runs there.
class ProjectModel : public QObject, public AgentHome {
    Q_OBJECT
    Q_PROPERTY(QString name READ nameText CONSTANT)
    Q_PROPERTY(QString rootPath READ rootText CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(int recordsVersion READ recordsVersionValue NOTIFY recordsVersionChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool chatPaneOpen READ chatPaneOpen WRITE setChatPaneOpen NOTIFY chatPaneOpenChanged)
    Q_PROPERTY(bool sidebarHidden READ sidebarHidden WRITE setSidebarHidden NOTIFY sidebarHiddenChanged)
    Q_PROPERTY(double gridSize READ gridSize WRITE setGridSize NOTIFY gridSizeChanged)
    Q_PROPERTY(bool gridNames READ gridNames WRITE setGridNames NOTIFY gridNamesChanged)
    // The commands on sets and icons (their own invokables and state).
    Q_PROPERTY(QObject* setCommands READ setCommandsObject CONSTANT)
    Q_PROPERTY(QObject* iconCommands READ iconCommandsObject CONSTANT)
    // The build index of the detail view's icon; null on a grid page.
    Q_PROPERTY(QObject* builds READ buildsObject NOTIFY buildsIndexChanged)
    // "Default", "Dark", "Clear" or "Tinted"; other texts are ignored.
    Q_PROPERTY(QString buildAppearance READ buildAppearanceText WRITE setBuildAppearanceText NOTIFY
                   buildAppearanceChanged)
    Q_PROPERTY(bool buildAppearanceDark READ buildAppearanceDark WRITE setBuildAppearanceDark NOTIFY
                   buildAppearanceChanged)
    Q_PROPERTY(bool buildAppearanceHasTone READ buildAppearanceHasTone NOTIFY buildAppearanceChanged)
    Q_PROPERTY(QString buildRendition READ buildRenditionText NOTIFY buildAppearanceChanged)
    // The icons with a finished build, once worked out (`builtIconsKnown`; scanBuilt() asks).
    Q_PROPERTY(bool builtIconsKnown READ builtIconsKnown NOTIFY builtIconsChanged)
    Q_PROPERTY(QStringList builtIcons READ builtIconList NOTIFY builtIconsChanged)
    // The grid's checking mode and its checked icon ids.
    Q_PROPERTY(bool checking READ checking NOTIFY checkedChanged)
    Q_PROPERTY(QStringList checked READ checkedList NOTIFY checkedChanged)
    Q_PROPERTY(QColor projectColor READ projectColor CONSTANT)
    // The colour of the page's set; an invalid colour on the other pages.
    Q_PROPERTY(QColor washColor READ washColorValue NOTIFY routeChanged)
    // The project's image pipeline, for the views' PipelineImage items.
    Q_PROPERTY(QObject* images READ imagesObject CONSTANT)

public:
    // Waits of the model; tests shorten them.
    struct Timing {
        std::chrono::milliseconds jobsPoll{5000};
        std::chrono::milliseconds notice{5000};
        // The re-read period of a build index while a build runs.
        std::chrono::milliseconds buildFollow{5000};
        // From a selection move to warming the icon it stopped on.
        std::chrono::milliseconds selectionWarm{80};
        // From opening to pruning the project's stale disk thumbnails.
        std::chrono::milliseconds thumbPrune{5000};
        // Told of every image file the project's pipeline decodes, on the decoding thread (tests
        // watch where and how often images are decoded).
        std::function<void(const std::filesystem::path&)> imageDecoding;
    };

    // Builds the model, reads the preferences, takes the busy chats from the hub, starts the
    // first read and the watcher, and becomes the hub's home. `defaults` must outlive the model.
    ProjectModel(std::shared_ptr<ProjectStore> store, ConversationHub* hub, QSettings& defaults, Timing timing,
                 QObject* parent = nullptr);
    ProjectModel(std::shared_ptr<ProjectStore> store, ConversationHub* hub, QSettings& defaults,
                 QObject* parent = nullptr);
    ~ProjectModel() override;

    // Stops the watcher, the jobs poll and the notice, and leaves the hub. A read already running
    // completes and is applied. A second call does nothing.
    void close();
    bool isClosed() const { return closed_; }

    const ProjectStore& store() const { return *store_; }
    const std::shared_ptr<ProjectStore>& sharedStore() const { return store_; }
    const std::filesystem::path& root() const { return root_; }
    const std::string& name() const { return name_; }
    ConversationHub* hub() const;
    // The project's one image loader and cache; every view's images come through it.
    const std::shared_ptr<ImagePipeline>& images() const { return images_; }
    // The application-wide window-icon preview this window's commands set.
    void setDock(DockPreview* dock) { dock_ = dock; }
    DockPreview* dock() const { return dock_; }

    // The collaborators that run the set and icon commands and follow the builds.
    SetCommands& setCommands() { return *setCommands_; }
    IconCommands& iconCommands() { return *iconCommands_; }
    BuildFollower& buildFollower() { return *buildFollower_; }
    // Runs an edit on a copy of the icon lists; the edit answers the sets it touched, whose lists
    // are then written back and derived again. Nothing is read from disk.
    void editIcons(const std::function<std::set<std::string>(std::map<std::string, std::vector<IconSnapshot>>&)>& edit);
    // Warms the icon the selection stops on (nothing: cancels a pending warm).
    void warmSoon(const std::optional<std::string>& key) { buildFollower_->warmSoon(key); }
    // The environment a removed build's Trash is found from (the process's when empty).
    std::function<Environment()> environment;

    // Reading.
    void handle(const ProjectChanges& changes);
    void reload();
    void drainPending();
    void apply(ProjectRead read);
    void rebuildDerived(const std::set<std::string>& changed);
    void rebuildJobs();
    void reportLost(const std::vector<JobMarker>& markers);
    void pruneChats(const std::set<std::string>& changed);
    // Keeps the first read's result until releaseFirstRead (the read itself runs at once); later
    // changes wait behind it. Called before the first read lands.
    void holdFirstRead();
    void releaseFirstRead();
    // Whether a first read has landed and waits for releaseFirstRead (for tests and diagnostics).
    bool firstReadHeld() const { return static_cast<bool>(heldRead_); }
    bool reading() const { return reading_; }
    const ProjectChanges& pending() const { return pending_; }
    // Reads started so far (for tests and diagnostics).
    std::uint64_t readsStarted() const { return readsStarted_; }
    bool jobsPollRunning() const { return jobsPoll_.isActive(); }
    bool watching() const;

    // Loaded records and derived lists.
    bool loaded() const { return loaded_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::vector<IconSet>& allSets() const { return allSets_; }
    const std::vector<IconSet>& sets() const { return sets_; }
    const std::vector<IconSet>& archivedSets() const { return archivedSets_; }
    const std::map<std::string, std::vector<IconSnapshot>>& iconsBySet() const { return iconsBySet_; }
    const std::map<std::string, std::vector<IconSnapshot>>& liveBySet() const { return liveBySet_; }
    const std::vector<IconSnapshot>& archived() const { return archived_; }
    const std::vector<IconSnapshot>& library() const { return library_; }
    const std::vector<IconSnapshot>& favorites() const { return favorites_; }
    std::int64_t recordsVersion() const { return recordsVersion_; }
    const std::vector<RenderJob>& jobs() const { return jobs_; }
    // Renders that ended without their icon, their placeholders still shown in their failed state
    // on the grid route's page (set and library grids, no filter set), oldest render first.
    std::vector<JobFailure> failedGhosts() const;
    FailedRenders& failedRenders() { return *failedRenders_; }
    const std::map<std::string, std::vector<RenderJob>>& jobsBySet() const { return jobsBySet_; }
    const std::set<std::string>& renderingIcons() const { return renderingIcons_; }
    std::int64_t ghostsVersion() const { return ghostsVersion_; }
    std::int64_t listsVersion() const { return listsVersion_; }

    // Pages, history and flights.
    const Route& route() const { return route_; }
    // Every assignment runs the route-change steps; observers are told only of a change.
    void setRoute(const Route& route);
    const BackStack& backStack() const { return backStack_; }
    BackStack& backStack() { return backStack_; }
    const std::optional<Route>& gridUnder() const { return gridUnder_; }
    const std::optional<IconFlight>& flight() const { return flight_; }
    std::optional<Route> gridRoute() const;
    void show(const Route& route);
    void back();
    void validateRoute();
    Route nextRoute(const std::string& archiving) const;

    // Selection, neighbour moves and the layer lightbox.
    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(const std::optional<std::string>& key);
    std::int64_t opens() const { return opens_; }
    struct SlotStep {
        std::uint64_t serial = 0;
        long by = 0;
        bool operator==(const SlotStep&) const = default;
    };
    const SlotStep& slotStep() const { return slotStep_; }
    bool layersShown() const { return layersShown_; }
    void setLayersShown(bool shown);
    bool promptShown() const { return promptShown_; }
    void setPromptShown(bool shown);
    const std::optional<LayerLightbox>& lightbox() const { return lightbox_; }
    void setLightbox(const std::optional<LayerLightbox>& lightbox);
    std::optional<std::pair<std::string, std::string>> iconOnScreen() const;
    void moveSelection(long step);
    void moveSelectionVertically(long rows);
    std::optional<std::string> neighbor(const std::set<std::string>& leaving) const;
    void showNeighbor(long step);
    void open(const IconSnapshot& icon, const std::optional<CellFrame>& cell);
    void land(const IconFlight& flight);
    void stepSlot(long step);
    void stepLayer(long step);
    // The frames the grid last recorded for the hovered and the lifted cell (key and frame).
    void setCellFrames(std::optional<std::pair<std::string, CellFrame>> hovered,
                       std::optional<std::pair<std::string, CellFrame>> lifted);

    // Grid derivation and settings.
    std::vector<IconSnapshot> gridSource(const Route& route) const;
    const std::vector<IconSnapshot>& shownIcons();
    const std::vector<RenderJob>& shownGhosts();
    std::set<std::string> busyCells() const;
    GridLayout gridLayout() const;
    const std::optional<double>& gridSizeDrag() const { return gridSizeDrag_; }
    void setGridSizeDrag(const std::optional<double>& factor);
    const IconFilter& filter() const { return filter_; }
    void setFilter(const IconFilter& filter);
    long gridColumns() const { return gridColumns_; }
    void setGridColumns(long columns) { gridColumns_ = columns; }
    long thumbPixels() const { return thumbPixels_; }
    void setThumbPixels(long pixels) { thumbPixels_ = pixels; }
    const std::optional<std::set<std::string>>& checked() const { return checked_; }
    void setChecked(const std::optional<std::set<std::string>>& checked);
    const std::optional<std::set<std::string>>& builtIcons() const { return builtIcons_; }
    // Times the shown list was arranged (for tests and diagnostics).
    std::uint64_t arrangements() const { return arrangements_; }
    // The clock the day-bound filter facets read (tests move it).
    std::function<Date()> now;

    // Colours of sets and of the project, and the window's wash for the page.
    static QColor setColor(const std::string& id);
    QColor projectColor() const;
    std::optional<QColor> washColor() const;

    // For views: the icon the pointer rests on, the window-icon preview and the built-icon scan.
    // Ids are "set/slug"; an id the model does not hold does nothing.
    Q_INVOKABLE void warm(const QString& id);
    Q_INVOKABLE void previewInDock();
    Q_INVOKABLE void scanBuilt();
    // Warms an icon's full-size image ahead of need: the image pipeline's warm-up unless a test
    // puts another here. Called with the icon and the pixel size wanted.
    std::function<void(const IconSnapshot&, int)> warmImage;
    static constexpr int warmPixels = 1254;

    // Chat services.
    using ChatSessionIDs = app::ChatSessionIDs;
    std::vector<ChatSessionIDs> chatSessions() const;
    bool showChat(const agent::ConversationScope& scope);
    void openSession(const SessionHistory::Entry& entry);
    std::optional<agent::ConversationScope> chatScope() const;
    bool chatBusy() const;
    void toggleChatPane() { setChatPaneOpen(!chatPaneOpen_); }
    void toggleSidebar() { setSidebarHidden(!sidebarHidden_); }
    SessionHistory& sessionHistory() { return sessionHistory_; }

    // Lookups of the loaded records.
    std::optional<IconSnapshot> icon(const std::string& set, const std::string& slug) const override;
    std::optional<IconSet> set(const std::string& id) const override;
    // The grid thumbnail of a dragged icon from the pipeline's memory (a QImage), at the grid's
    // current thumbnail size; empty while that size is not known, for an icon the project lacks
    // and when it is not in memory. Never starts a load.
    QVariant image(const IconDrag& drag) const override;

    // The window's notice, cleared after a while.
    const std::optional<std::string>& notice() const { return notice_; }
    void show(const std::string& notice);

    // Preferences kept in the settings.
    bool chatPaneOpen() const { return chatPaneOpen_; }
    void setChatPaneOpen(bool open);
    bool sidebarHidden() const { return sidebarHidden_; }
    void setSidebarHidden(bool hidden);
    IconSort gridSort() const { return gridSort_; }
    void setGridSort(IconSort sort);
    double gridSize() const { return gridSize_; }
    void setGridSize(double size);
    bool gridNames() const { return gridNames_; }
    void setGridNames(bool names);

    const std::set<std::string>& busyIcons() const { return busyIcons_; }
    const std::set<std::string>& busySets() const { return busySets_; }

    // What the project's chats ask of it.
    void agentBusyChanged(const agent::ConversationScope& scope, bool busy) override;
    std::optional<bool> hasRunningJobs(std::int32_t hostPID) const override;
    std::set<std::string> iconsWithBuilds(Date since) const override;
    std::optional<std::string> preferredModel() const override { return preferredModel_; }
    void setPreferredModel(const std::optional<std::string>& model) override;
    std::optional<std::string> preferredCodexModel() const override { return preferredCodexModel_; }
    void setPreferredCodexModel(const std::optional<std::string>& model) override;

    // The icons' build folders changed (every icon's with `all`).
    void buildsChanged(const std::set<std::string>& keys, bool all) { buildFollower_->buildsChanged(keys, all); }

    // How stored preferences read back.
    static IconSort sortFromSetting(const QVariant& value);
    static double sizeFromSetting(const QVariant& value);
    static bool flagFromSetting(const QVariant& value, bool absent);

signals:
    // The keys moved the selection through the grid (the grid that shows it takes the focus).
    void selectionKeyed();
    void loadedChanged();
    void loadErrorChanged();
    void recordsVersionChanged();
    void setsChanged();
    void iconsChanged();
    void listsChanged();
    void jobsChanged();
    void routeChanged();
    void flightChanged();
    void gridUnderChanged();
    void selectionChanged();
    void detailChanged();
    void slotStepChanged();
    void filterChanged();
    void gridLayoutChanged();
    void checkedChanged();
    void noticeChanged();
    void chatPaneOpenChanged();
    void sidebarHiddenChanged();
    void gridSortChanged();
    void gridSizeChanged();
    void gridNamesChanged();
    void busyChanged();
    void preferredModelChanged();
    void buildsIndexChanged();
    void buildAppearanceChanged();
    void builtIconsChanged();

private:
    friend class BuildFollower;

    QString nameText() const { return QString::fromStdString(name_); }
    QString rootText() const { return QString::fromStdString(root_.string()); }
    QString loadErrorText() const { return QString::fromStdString(loadError_.value_or(std::string())); }
    int recordsVersionValue() const { return static_cast<int>(recordsVersion_); }
    QString noticeText() const { return QString::fromStdString(notice_.value_or(std::string())); }
    QObject* setCommandsObject() const;
    QObject* iconCommandsObject() const;
    QObject* buildsObject() const;
    QString buildAppearanceText() const;
    void setBuildAppearanceText(const QString& raw);
    bool buildAppearanceDark() const;
    void setBuildAppearanceDark(bool dark);
    bool buildAppearanceHasTone() const;
    QString buildRenditionText() const;
    bool builtIconsKnown() const { return builtIcons_.has_value(); }
    QStringList builtIconList() const;
    bool checking() const { return checked_.has_value(); }
    QStringList checkedList() const;
    QColor washColorValue() const { return washColor().value_or(QColor()); }
    QObject* imagesObject() const;
    void makeImages();
    void setBusy(std::set<std::string> icons, std::set<std::string> sets);
    void select(const std::string& key);
    void handOver(Perf::Interval interval, const std::optional<IconFlight>& flight);
    bool validRoute(const Route& route) const;
    std::set<std::string> shownKeys();
    void jobsTick();

    const std::shared_ptr<ProjectStore> store_;
    std::shared_ptr<ImagePipeline> images_;
    ImagePipelineHandle* imagesHandle_ = nullptr;
    QPointer<ConversationHub> hub_;
    QSettings& defaults_;
    const Timing timing_;
    const std::filesystem::path root_;
    const std::string name_;

    bool loaded_ = false;
    std::optional<std::string> loadError_;
    std::vector<IconSet> allSets_;
    std::vector<IconSet> sets_;
    std::vector<IconSet> archivedSets_;
    std::map<std::string, std::vector<IconSnapshot>> iconsBySet_;
    std::map<std::string, std::vector<IconSnapshot>> liveBySet_;
    std::vector<IconSnapshot> archived_;
    std::vector<IconSnapshot> library_;
    std::vector<IconSnapshot> favorites_;
    std::int64_t recordsVersion_ = 0;
    std::vector<RenderJob> jobs_;
    std::unique_ptr<FailedRenders> failedRenders_;
    std::map<std::string, std::vector<RenderJob>> jobsBySet_;
    std::set<std::string> renderingIcons_;
    std::int64_t ghostsVersion_ = 0;
    std::int64_t listsVersion_ = 0;

    std::unique_ptr<ProjectWatcher> watcher_;
    ProjectChanges pending_;
    bool reading_ = false;
    bool holdingFirstRead_ = false;
    // The held read's hand-over, run by releaseFirstRead.
    std::function<void()> heldRead_;
    bool closed_ = false;
    std::uint64_t readsStarted_ = 0;
    QTimer jobsPoll_;

    Route route_;
    BackStack backStack_;
    std::optional<Route> gridUnder_;
    std::optional<IconFlight> flight_;
    struct FlightSign {
        std::string id;
        Perf::Interval interval;
    };
    std::optional<FlightSign> flightSign_;
    std::optional<std::string> selection_;
    std::int64_t opens_ = 0;
    SlotStep slotStep_;
    bool layersShown_ = false;
    bool promptShown_ = false;
    std::optional<LayerLightbox> lightbox_;
    std::optional<std::pair<std::string, CellFrame>> hoveredCell_;
    std::optional<std::pair<std::string, CellFrame>> liftedCell_;

    IconFilter filter_;
    std::optional<double> gridSizeDrag_;
    long gridColumns_ = 1;
    long thumbPixels_ = 0;
    std::optional<std::set<std::string>> checked_;
    std::optional<std::set<std::string>> builtIcons_;
    struct ShownKey {
        Route route;
        std::int64_t lists = 0;
        IconSort sort = IconSort::newest;
        IconFilter filter;
        std::optional<Date> day;
        bool operator==(const ShownKey&) const = default;
    };
    std::optional<std::pair<ShownKey, std::vector<IconSnapshot>>> shownMemo_;
    struct GhostsMemo {
        Route route;
        std::int64_t version = 0;
        std::vector<RenderJob> ghosts;
    };
    std::optional<GhostsMemo> ghostsMemo_;
    std::uint64_t arrangements_ = 0;
    SessionHistory sessionHistory_;
    std::optional<std::string> notice_;
    QTimer noticeTimer_;
    std::map<std::string, Date> buildsTouched_;

    bool chatPaneOpen_ = true;
    bool sidebarHidden_ = false;
    std::optional<std::string> preferredModel_;
    std::optional<std::string> preferredCodexModel_;
    IconSort gridSort_ = IconSort::newest;
    double gridSize_ = 1.0;
    bool gridNames_ = true;
    std::set<std::string> busyIcons_;
    std::set<std::string> busySets_;
    DockPreview* dock_ = nullptr;
    std::unique_ptr<BuildFollower> buildFollower_;
    std::unique_ptr<SetCommands> setCommands_;
    std::unique_ptr<IconCommands> iconCommands_;
};

} // namespace korvanta::app
