#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/Project/BuildAppearance.hpp"
#include "app/Project/BuildIndex.hpp"
#include "app/Project/WarmBuilds.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {

class DockPreview;
class ProjectModel;

// Keeps a project window's build state current: the open build index of the detail view's icon
// and the warm ones, which icons have a finished build (for the grid's build filter), the
// warming of the icon the selection stops on, and the window-icon preview of an icon whose
// image changes on disk. Owned by its project model; GUI thread only.
class BuildFollower : public QObject {
    Q_OBJECT

public:
    BuildFollower(ProjectModel& model, BuildIndex::Timing index, std::chrono::milliseconds selectionWarm);
    ~BuildFollower() override;

    // The open index, for the icon of the detail route.
    BuildIndex* builds() const { return builds_.get(); }
    WarmBuilds& warmBuilds() { return warmBuilds_; }
    bool scanning() const { return scanning_; }

    // The icons' build folders changed (all of them with `all`).
    void buildsChanged(const std::set<std::string>& keys, bool all);
    // Works out the built icons of every icon.
    void scanBuilt();
    // Probes the given icons again.
    void recheckBuilt(const std::vector<std::string>& keys);
    // A read replaced the icon lists of `sets`; `before` holds them as they were.
    void followBuilt(const std::set<std::string>& sets, const std::map<std::string, std::vector<IconSnapshot>>& before);
    void followDock(const std::set<std::string>& sets);
    // Opens or closes the open index for the route.
    void followBuilds();
    // Warms the icon a little later unless the selection moves on; nothing cancels.
    void warmSoon(const std::optional<std::string>& key);
    void warm(const IconSnapshot& icon);
    // Shows the icon of the detail view, else the selected one, as the window icon; asks for a
    // beep when there is none or it has no image.
    void previewInDock();

    BuildAppearance appearance() const { return appearance_; }
    void setAppearance(BuildAppearance appearance);
    bool appearanceDark() const { return appearanceDark_; }
    void setAppearanceDark(bool dark);
    // The rendition the detail view shows for the appearance.
    std::string buildRendition() const;

    void close();

signals:
    void buildsIndexChanged();
    void appearanceChanged();
    void beep();

private:
    void setBuiltIcons(std::set<std::string> built);
    void setOpenIndex(std::unique_ptr<BuildIndex> index);

    ProjectModel& model_;
    BuildIndex::Timing indexTiming_;
    std::unique_ptr<BuildIndex> builds_;
    WarmBuilds warmBuilds_;
    // Names the current full scan; a result of another is dropped.
    std::uint64_t scan_ = 0;
    bool scanning_ = false;
    QTimer selectionWarm_;
    std::optional<std::string> warmKey_;
    BuildAppearance appearance_ = BuildAppearance::standard;
    bool appearanceDark_ = true;
};

} // namespace korvanta::app
