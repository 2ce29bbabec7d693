#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include "app/Base/FileReveal.hpp"
#include "app/Detail/BoundStrip.hpp"
#include "app/Detail/CarouselScroller.hpp"
#include "app/Detail/CarouselTrack.hpp"
#include "app/Detail/DetailGeometry.hpp"
#include "app/Detail/DetailMenu.hpp"
#include "app/Detail/DetailRules.hpp"
#include "app/Detail/DetailSlotModel.hpp"
#include "app/Detail/FlightDriver.hpp"
#include "app/Detail/PromptCopy.hpp"
#include "app/Look/MenuContent.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Store/IconSnapshot.hpp"

namespace korvanta::app {


// The icon detail view's controller: follows the open project (the icon on screen, its builds,
// the slot steps of the keys, flights, the appearance and toggles), keeps the carousel's
// geometry for the view's size and scale, its slots as a list model, the scroll position as a
// track, and the focused slot by the change rules; scrolls the view's Flickable through its
// scroller and runs what the slots' buttons and menus ask; its flight driver moves the concept
// render through each flight and lands it. GUI thread only.
//
// Scrolling: every change of the view's offset the scroller did not make is the user's; it stops
// a running animated scroll, and 120 ms after the last one the slot nearest the centre becomes
// the focused slot (free scrolling does not snap).
class DetailCarousel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* project READ projectObject WRITE setProjectObject NOTIFY projectChanged)
    Q_PROPERTY(QObject* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY geometryChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY geometryChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY geometryChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // How a build slot's empty tile and badge fade in and out ({duration, easing}), and how its
    // light/dark toggle comes and goes; at once with reduced motion.
    Q_PROPERTY(QVariantMap fadeMotion READ fadeMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QVariantMap toneMotion READ toneMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(double side READ side NOTIFY geometryChanged)
    Q_PROPERTY(double shown READ shown NOTIFY geometryChanged)
    // The ring round the icon of the slot in front while the carousel has the keyboard's focus
    // (an IconRing round the visible icon, centred on the slot): its side and corner radius.
    Q_PROPERTY(double ringSide READ ringSide NOTIFY geometryChanged)
    Q_PROPERTY(double ringCorner READ ringCorner NOTIFY geometryChanged)
    Q_PROPERTY(double slotHeight READ slotHeight NOTIFY geometryChanged)
    Q_PROPERTY(double margin READ margin NOTIFY geometryChanged)
    Q_PROPERTY(int pixels READ pixels NOTIFY geometryChanged)
    Q_PROPERTY(QObject* cells READ slotModelObject CONSTANT)
    Q_PROPERTY(QObject* track READ trackObject CONSTANT)
    Q_PROPERTY(QObject* prompt READ promptObject CONSTANT)
    Q_PROPERTY(QObject* flight READ flightObject CONSTANT)
    Q_PROPERTY(QObject* strip READ stripObject CONSTANT)
    // The view's one context menu, filled by `prepareMenu`.
    Q_PROPERTY(MenuContent* menuContent READ menuContent CONSTANT)
    Q_PROPERTY(bool live READ live NOTIFY stateChanged)
    Q_PROPERTY(bool scrollable READ scrollable NOTIFY stateChanged)
    Q_PROPERTY(bool backShown READ backShown NOTIFY stateChanged)
    Q_PROPERTY(bool peeksShown READ peeksShown NOTIFY stateChanged)
    Q_PROPERTY(int focus READ focus NOTIFY stateChanged)
    Q_PROPERTY(int opens READ opens NOTIFY stateChanged)
    Q_PROPERTY(bool promptShown READ promptShown NOTIFY stateChanged)
    Q_PROPERTY(bool promptFixed READ promptFixed NOTIFY stateChanged)
    Q_PROPERTY(QString appearance READ appearance NOTIFY stateChanged)
    Q_PROPERTY(bool appearanceDark READ appearanceDark NOTIFY stateChanged)
    Q_PROPERTY(bool hasTone READ hasTone NOTIFY stateChanged)
    Q_PROPERTY(bool layersShown READ layersShown NOTIFY stateChanged)

public:
    // How long scrolling must rest before the nearest slot is focused.
    static constexpr int idleMilliseconds = 120;

    explicit DetailCarousel(QObject* parent = nullptr);
    ~DetailCarousel() override;

    ProjectModel* project() const { return project_; }
    void setProject(ProjectModel* project);
    QObject* view() const { return scroller_.view(); }
    void setView(QObject* view);
    double width() const { return width_; }
    void setWidth(double width);
    double height() const { return height_; }
    void setHeight(double height);
    double scale() const { return scale_; }
    void setScale(double scale);
    bool reduceMotion() const { return reduceMotion_; }
    QVariantMap fadeMotion() const;
    QVariantMap toneMotion() const;
    void setReduceMotion(bool reduce);

    const DetailGeometry& geometry() const { return geometry_; }
    double side() const { return geometry_.side; }
    double shown() const { return geometry_.shown; }
    double ringSide() const;
    double ringCorner() const;
    double slotHeight() const { return geometry_.slotHeight; }
    double margin() const { return geometry_.margin; }
    int pixels() const { return geometry_.pixels; }
    DetailSlotModel& cells() { return slotModel_; }
    CarouselTrack& track() { return track_; }
    CarouselScroller& scroller() { return scroller_; }
    PromptCopy& promptCopy() { return prompt_; }
    FlightDriver& flightDriver() { return flight_; }
    BoundStrip& strip() { return strip_; }
    const DetailRules& rules() const { return rules_; }

    bool live() const { return state_.live; }
    bool scrollable() const { return state_.scrollable; }
    bool backShown() const { return state_.backShown; }
    bool peeksShown() const { return state_.peeksShown; }
    int focus() const { return state_.focus; }
    int opens() const { return state_.opens; }
    bool promptShown() const { return state_.promptShown; }
    bool promptFixed() const { return state_.promptFixed; }
    QString appearance() const { return state_.appearance; }
    bool appearanceDark() const { return state_.appearanceDark; }
    bool hasTone() const { return state_.hasTone; }
    bool layersShown() const { return state_.layersShown; }
    // The builds of the icon on screen, in slot order.
    const std::vector<BuildEntry>& builds() const { return builds_; }

    // The view's offset changed (its Flickable's contentY).
    Q_INVOKABLE void scrolled(double offset);
    // A click on a slot peeking in: it becomes the focused slot and comes to the front, eased.
    Q_INVOKABLE void showSlot(int position);
    // The slot buttons.
    Q_INVOKABLE void setAppearance(const QString& name);
    Q_INVOKABLE void toggleTone();
    Q_INVOKABLE void toggleLayers();
    Q_INVOKABLE void setPromptShown(bool shown);
    // The appearance buttons in their order: {name, label, help}.
    Q_INVOKABLE QVariantList appearanceButtons() const;
    Q_INVOKABLE QString toneHelp(bool dark) const;
    Q_INVOKABLE QString layersHelp(bool shown) const;
    // Fills `menuContent` with a slot's context menu; false (no menu) for a key the view does not
    // show. The menu holds on to what it was opened for: the icon on screen and, on a build's
    // slot, that build's folder. Choosing an item runs `trigger` with its action for that slot
    // while both are still there; once either is gone (another icon came on screen, the build
    // went) `menuGone` closes the menu and a choice does nothing.
    Q_INVOKABLE bool prepareMenu(const QString& key);
    MenuContent* menuContent() { return &menuContent_; }
    std::vector<DetailMenu::Item> menuItems(const QString& key) const;
    Q_INVOKABLE void trigger(int action, const QString& key);
    // How much a slot whose frame starts `top` points below the viewport's top is out of view,
    // from 0 (fully in) to 1 (a whole slot out), and the scale and opacity that gives it.
    static double peekPhase(double top, double height, double viewHeight);
    Q_INVOKABLE double peekScale(double top) const;
    Q_INVOKABLE double peekOpacity(double top) const;

    // The desktop calls of the build menu (the desktop's own unless a test puts others here).
    std::function<void(const std::filesystem::path&, FileReveal::Options)> open;
    std::function<void(const std::filesystem::path&)> reveal;

signals:
    void projectChanged();
    void viewChanged();
    void geometryChanged();
    void reduceMotionChanged();
    void stateChanged();
    // What the open menu was opened for is gone: the view closes the menu.
    void menuGone();

private:
    struct MenuTarget {
        std::string icon;
        QString key;
        std::optional<std::filesystem::path> build;
    };
    bool stands(const MenuTarget& target) const;
    struct State {
        bool live = false;
        bool scrollable = false;
        bool backShown = false;
        bool peeksShown = true;
        int focus = 0;
        int opens = 0;
        bool promptShown = false;
        bool promptFixed = false;
        QString appearance;
        bool appearanceDark = false;
        bool hasTone = false;
        bool layersShown = false;
        bool operator==(const State&) const = default;
    };

    QObject* projectObject() const;
    void setProjectObject(QObject* project);
    QObject* slotModelObject() { return &slotModel_; }
    QObject* trackObject() { return &track_; }
    QObject* promptObject() { return &prompt_; }
    QObject* flightObject() { return &flight_; }
    QObject* stripObject() { return &strip_; }
    void follow();
    // Reads the project, runs the change rules and rebuilds what the view shows.
    void refresh();
    void refreshSoon();
    void relayout();
    void perform(const std::vector<DetailRules::Move>& moves);
    void scrollTo(std::size_t position, bool animated);
    void settle();
    void publish();
    std::vector<DetailSlot> makeSlots() const;
    const BuildEntry* buildOf(const QString& key) const;

    QPointer<ProjectModel> project_;
    std::vector<QMetaObject::Connection> connections_;
    QPointer<QObject> index_;
    double width_ = 0;
    double height_ = 0;
    double scale_ = 1;
    bool reduceMotion_ = false;
    DetailGeometry geometry_ = DetailGeometry::of(0, 0, 1);
    DetailSlotModel slotModel_;
    CarouselTrack track_;
    CarouselScroller scroller_;
    PromptCopy prompt_;
    MenuContent menuContent_;
    std::optional<MenuTarget> menuTarget_;
    FlightDriver flight_;
    // The layer strip follows the track: declared after it.
    BoundStrip strip_{track_};
    DetailRules rules_;
    State state_;
    QTimer idle_;
    bool refreshPending_ = false;
    // What the last refresh read.
    std::optional<IconSnapshot> icon_;
    std::string set_;
    std::string slug_;
    std::vector<BuildEntry> builds_;
    std::map<std::string, std::map<std::string, BuildEntry::File>> renders_;
    std::vector<CarouselSlot> slotList_{CarouselSlot::conceptSlot()};
};

} // namespace korvanta::app
