#include "app/Detail/DetailCarousel.hpp"

#include <algorithm>
#include <cmath>

#include "app/Base/BuildPackage.hpp"
#include "app/Base/LinkNotice.hpp"
#include "app/Detail/BuildMotion.hpp"
#include "app/Detail/BuildSlotText.hpp"
#include "app/Look/IconRing.hpp"
#include "app/Project/BuildIndex.hpp"
#include "app/Project/DockPreview.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

DetailCarousel::DetailCarousel(QObject* parent) : QObject(parent) {
    open = [](const std::filesystem::path& item, FileReveal::Options options) { FileReveal::open(item, std::move(options)); };
    reveal = [](const std::filesystem::path& item) { LinkNotice::shared().reveal(item, QStringLiteral("main")); };
    idle_.setSingleShot(true);
    idle_.setInterval(idleMilliseconds);
    connect(&idle_, &QTimer::timeout, this, &DetailCarousel::settle);
    // Slots near the front ask for their images; the others let theirs go.
    connect(&track_, &CarouselTrack::bandChanged, this, &DetailCarousel::refreshSoon);
    flight_.land = [this](const IconFlight& flight) {
        if (project_) {
            project_->land(flight);
        }
    };
}

DetailCarousel::~DetailCarousel() {
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
}

QObject* DetailCarousel::projectObject() const { return project_; }

void DetailCarousel::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void DetailCarousel::setProject(ProjectModel* project) {
    if (project == project_) {
        return;
    }
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    project_ = project;
    strip_.setProject(project);
    if (project_) {
        for (auto signal : {&ProjectModel::routeChanged, &ProjectModel::flightChanged, &ProjectModel::slotStepChanged,
                            &ProjectModel::detailChanged, &ProjectModel::buildAppearanceChanged,
                            &ProjectModel::iconsChanged, &ProjectModel::listsChanged, &ProjectModel::loadedChanged}) {
            connections_.push_back(connect(project_, signal, this, &DetailCarousel::refreshSoon));
        }
        connections_.push_back(connect(project_, &ProjectModel::buildsIndexChanged, this, &DetailCarousel::follow));
    }
    follow();
    emit projectChanged();
}

void DetailCarousel::follow() {
    if (index_) {
        disconnect(index_, nullptr, this, nullptr);
    }
    index_ = project_ ? project_->buildFollower().builds() : nullptr;
    if (auto* index = qobject_cast<BuildIndex*>(index_)) {
        connect(index, &BuildIndex::buildsChanged, this, &DetailCarousel::refreshSoon);
        connect(index, &BuildIndex::rendersChanged, this, &DetailCarousel::refreshSoon);
    }
    refreshSoon();
}

void DetailCarousel::setView(QObject* view) {
    if (view != scroller_.view()) {
        scroller_.setView(view);
        emit viewChanged();
    }
}

void DetailCarousel::setWidth(double width) {
    if (width != width_) {
        width_ = width;
        relayout();
    }
}

void DetailCarousel::setHeight(double height) {
    if (height != height_) {
        height_ = height;
        relayout();
    }
}

void DetailCarousel::setScale(double scale) {
    if (scale != scale_) {
        scale_ = scale;
        relayout();
    }
}

void DetailCarousel::setReduceMotion(bool reduce) {
    if (reduce != reduceMotion_) {
        reduceMotion_ = reduce;
        flight_.setReduceMotion(reduce);
        emit reduceMotionChanged();
    }
}

void DetailCarousel::relayout() {
    DetailGeometry next = DetailGeometry::of(width_, height_, scale_);
    if (next == geometry_) {
        return;
    }
    const bool moved = next.slotHeight != geometry_.slotHeight || next.margin != geometry_.margin;
    geometry_ = next;
    scroller_.setSlotHeight(geometry_.slotHeight);
    scroller_.margin = geometry_.margin;
    track_.setSlotHeight(geometry_.slotHeight);
    track_.setMargin(geometry_.margin);
    track_.settleBand();
    emit geometryChanged();
    // A resize keeps the focused slot centred.
    if (moved) {
        if (auto move = rules_.show(rules_.target(), slotList_, false)) {
            perform({*move});
        }
    }
    refreshSoon();
}

void DetailCarousel::refreshSoon() {
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void DetailCarousel::refresh() {
    refreshPending_ = false;
    DetailRules::State state;
    icon_.reset();
    set_.clear();
    slug_.clear();
    builds_.clear();
    renders_.clear();
    std::optional<IconFlight> flight;
    if (project_ && !project_->isClosed()) {
        if (auto onScreen = project_->iconOnScreen()) {
            const std::string key = onScreen->first + "/" + onScreen->second;
            state.live = true;
            state.iconKey = key;
            flight = project_->flight();
            if (flight) {
                state.flight = flight->id;
                state.flightHome = flight->way == IconFlight::Way::home;
            }
            state.step = DetailRules::Step{project_->slotStep().serial, project_->slotStep().by};
            state.opens = project_->opens();
            icon_ = project_->icon(onScreen->first, onScreen->second);
            set_ = onScreen->first;
            slug_ = onScreen->second;
            BuildIndex* index = project_->buildFollower().builds();
            if (index != nullptr && index->key() == key) {
                builds_ = index->builds();
                renders_ = index->renders();
            }
        }
    }
    for (const auto& build : builds_) {
        state.slotList.push_back(CarouselSlot::build(build.direction));
    }
    slotList_ = state.slotList;
    DetailRules::Outcome outcome = rules_.update(state);
    if (outcome.stop) {
        scroller_.stop();
    }
    perform(outcome.moves);
    slotModel_.setRows(makeSlots());
    publish();
    if (menuTarget_ && !stands(*menuTarget_)) {
        menuTarget_.reset();
        emit menuGone();
    }
    // The render rests centred in the view, which fills the content column.
    const CellFrame home{(width_ - geometry_.side) / 2, (height_ - geometry_.side) / 2, geometry_.side,
                         geometry_.side};
    flight_.follow(flight, home);
}

void DetailCarousel::perform(const std::vector<DetailRules::Move>& moves) {
    for (const auto& move : moves) {
        scrollTo(move.position, move.animated);
    }
}

void DetailCarousel::scrollTo(std::size_t position, bool animated) {
    // The move decides the focused slot: a rest the user's scrolling left pending is over.
    idle_.stop();
    scroller_.move(scroller_.slotHeight() * static_cast<double>(position) - scroller_.margin, animated && !reduceMotion_);
}

void DetailCarousel::scrolled(double offset) {
    if (!std::isfinite(offset)) {
        return;
    }
    scroller_.offset = offset;
    track_.setOffset(offset);
    track_.settleBand();
    if (!scroller_.writing()) {
        // The user moves the content: a running animated scroll gives way at once.
        scroller_.stop();
        idle_.start();
    }
}

void DetailCarousel::showSlot(int position) {
    if (!state_.live || !state_.scrollable || position < 0 || position >= static_cast<int>(slotList_.size())) {
        return;
    }
    if (auto move = rules_.show(slotList_[static_cast<std::size_t>(position)], slotList_, true)) {
        perform({*move});
        publish();
    }
}

void DetailCarousel::settle() {
    const long nearest = CarouselTrack::nearest(scroller_.offset, scroller_.margin, scroller_.slotHeight(), -1);
    if (rules_.settle(nearest)) {
        publish();
    }
}

std::vector<DetailSlot> DetailCarousel::makeSlots() const {
    std::vector<DetailSlot> slotList;
    const QString title = icon_ ? text(icon_->icon.title) : text(slug_);
    DetailSlot render;
    render.key = CarouselSlot::conceptSlot().key();
    render.accessibleName = title + QStringLiteral(", concept");
    if (icon_) {
        render.image = PipelineImageRequest::full(*icon_, geometry_.pixels);
        if (project_ && project_->thumbPixels() > 0) {
            render.placeholder = PipelineImageRequest::thumb(*icon_, static_cast<int>(project_->thumbPixels()));
        }
    }
    slotList.push_back(render);
    const BuildAppearance appearance = project_ ? project_->buildFollower().appearance() : BuildAppearance::standard;
    const std::string rendition = project_ ? project_->buildFollower().buildRendition() : std::string();
    for (std::size_t i = 0; i < builds_.size(); ++i) {
        const BuildEntry& build = builds_[i];
        const long position = static_cast<long>(i) + 1;
        DetailSlot slot;
        slot.key = CarouselSlot::build(build.direction).key();
        slot.isConcept = false;
        slot.direction = text(build.direction);
        slot.caption = BuildSlotText::caption(build.direction);
        slot.running = build.running.has_value();
        if (build.running) {
            slot.badge = BuildSlotText::doing(build.running->stage);
            slot.accessibleName = BuildSlotText::accessibleName(title, build.direction, build.running->stage);
        } else {
            slot.accessibleName = BuildSlotText::accessibleName(title, build.direction, std::nullopt);
        }
        slot.hasHero = build.hero.has_value();
        slot.hasLayers = !build.layers.empty();
        std::optional<BuildEntry::File> render;
        const auto onDisk = renders_.find(build.direction);
        if (BuildIndex::rendersGone(build, onDisk != renders_.end() ? onDisk->second : BuildIndex::Renders::mapped_type{})) {
            slot.rendersNote = BuildSlotText::rendersGone(set_, slug_, build.direction);
        }
        if (const auto found = onDisk; found != renders_.end()) {
            slot.hasRenders = found->second.size() > 1;
            if (appearance != BuildAppearance::standard) {
                if (auto file = found->second.find(rendition); file != found->second.end()) {
                    render = file->second;
                }
            }
        }
        if (!render) {
            render = build.hero;
        }
        if (render && BuildSlotText::near(position, track_.band())) {
            slot.image = PipelineImageRequest::full(*render, geometry_.pixels);
        }
        slotList.push_back(slot);
    }
    return slotList;
}

void DetailCarousel::publish() {
    State next;
    const bool live = project_ && !project_->isClosed() && project_->iconOnScreen().has_value();
    if (live) {
        const std::optional<IconFlight>& flight = project_->flight();
        next.live = true;
        next.scrollable = !flight && slotList_.size() > 1;
        next.backShown = !(flight && flight->way == IconFlight::Way::home);
        next.peeksShown = !flight;
        next.focus = static_cast<int>(rules_.focus(slotList_));
        next.opens = static_cast<int>(project_->opens());
        next.promptShown = project_->promptShown();
        next.promptFixed = icon_ && icon_->icon.fixes && !icon_->icon.fixes->empty();
        next.layersShown = project_->layersShown();
    }
    if (project_) {
        const BuildFollower& follower = project_->buildFollower();
        next.appearance = text(std::string(rawValue(follower.appearance())));
        next.appearanceDark = follower.appearanceDark();
        next.hasTone = korvanta::app::hasTone(follower.appearance());
    }
    prompt_.setPrompt(live && icon_ ? text(icon_->icon.prompt) : QString());
    if (!next.promptShown) {
        prompt_.reset();
    }
    strip_.update(next.live && next.layersShown && next.peeksShown, slotList_, live ? builds_ : std::vector<BuildEntry>(),
                  project_ ? project_->buildFollower().appearance() : BuildAppearance::standard, scale_);
    if (next != state_) {
        state_ = next;
        emit stateChanged();
    }
}

void DetailCarousel::setAppearance(const QString& name) {
    if (!project_) {
        return;
    }
    if (auto appearance = buildAppearanceFromRawValue(name.toStdString())) {
        project_->buildFollower().setAppearance(*appearance);
    }
}

void DetailCarousel::toggleTone() {
    if (project_) {
        project_->buildFollower().setAppearanceDark(!project_->buildFollower().appearanceDark());
    }
}

void DetailCarousel::toggleLayers() {
    if (project_) {
        project_->setLayersShown(!project_->layersShown());
    }
}

void DetailCarousel::setPromptShown(bool shown) {
    if (project_ && (!shown || live())) {
        project_->setPromptShown(shown);
    }
}

QVariantList DetailCarousel::appearanceButtons() const {
    QVariantList list;
    for (auto appearance : {BuildAppearance::standard, BuildAppearance::dark, BuildAppearance::clear, BuildAppearance::tinted}) {
        QVariantMap button;
        button.insert(QStringLiteral("name"), text(std::string(rawValue(appearance))));
        button.insert(QStringLiteral("label"), BuildSlotText::label(appearance));
        button.insert(QStringLiteral("help"), BuildSlotText::appearanceHelp(appearance));
        list.append(button);
    }
    return list;
}

QVariantMap DetailCarousel::fadeMotion() const { return BuildMotion::of(BuildMotion::Kind::fade, reduceMotion_); }

QVariantMap DetailCarousel::toneMotion() const { return BuildMotion::of(BuildMotion::Kind::exit, reduceMotion_); }

QString DetailCarousel::toneHelp(bool dark) const { return BuildSlotText::toneHelp(dark); }

QString DetailCarousel::layersHelp(bool shown) const { return BuildSlotText::layersHelp(shown); }

const BuildEntry* DetailCarousel::buildOf(const QString& key) const {
    for (const auto& build : builds_) {
        if (CarouselSlot::build(build.direction).key() == key) {
            return &build;
        }
    }
    return nullptr;
}

std::vector<DetailMenu::Item> DetailCarousel::menuItems(const QString& key) const {
    if (!project_ || !live()) {
        return {};
    }
    if (key == CarouselSlot::conceptSlot().key()) {
        DetailMenu::Concept render;
        render.icon = icon_.has_value();
        render.hasImage = icon_ && icon_->stamp.has_value();
        render.previewing = icon_ && project_->dock() != nullptr && project_->dock()->isShowing(*icon_);
        return DetailMenu::items(render);
    }
    if (const BuildEntry* build = buildOf(key)) {
        return DetailMenu::items(DetailMenu::Build{BuildPackage::openable(*build).has_value(), build->running.has_value()});
    }
    return {};
}

bool DetailCarousel::prepareMenu(const QString& key) {
    std::vector<DetailMenu::Item> items = menuItems(key);
    std::optional<MenuTarget> target;
    if (!items.empty() && icon_) {
        target = MenuTarget{icon_->id, key, std::nullopt};
        if (const BuildEntry* build = buildOf(key)) {
            target->build = build->folder;
        }
    } else {
        items.clear();
    }
    menuTarget_ = target;
    menuContent_.setItems(items, [this, target](const DetailMenu::Item& item) {
        if (target && stands(*target)) {
            trigger(static_cast<int>(item.action), target->key);
        }
    });
    return !items.empty();
}

bool DetailCarousel::stands(const MenuTarget& target) const {
    if (!icon_ || icon_->id != target.icon) {
        return false;
    }
    const BuildEntry* build = buildOf(target.key);
    return target.build ? build != nullptr && build->folder == *target.build : build == nullptr;
}

void DetailCarousel::trigger(int action, const QString& key) {
    // Only what the menu offers now runs.
    const std::vector<DetailMenu::Item> items = menuItems(key);
    auto offered = std::find_if(items.begin(), items.end(), [action](const DetailMenu::Item& item) {
        return static_cast<int>(item.action) == action && !item.divider() && item.enabled;
    });
    if (offered == items.end()) {
        return;
    }
    switch (offered->action) {
    case DetailMenu::Action::none:
        return;
    case DetailMenu::Action::showPrompt:
        project_->setPromptShown(true);
        return;
    case DetailMenu::Action::previewAsWindowIcon:
        if (DockPreview* dock = project_->dock(); dock && icon_) {
            if (dock->isShowing(*icon_)) {
                dock->restore();
            } else if (project_->images()) {
                dock->show(*icon_, *project_->images());
            }
        }
        return;
    default:
        break;
    }
    const BuildEntry* build = buildOf(key);
    if (build == nullptr) {
        return;
    }
    switch (offered->action) {
    case DetailMenu::Action::openPackage:
        if (auto package = BuildPackage::openable(*build)) {
            FileReveal::Options options;
            QPointer<ProjectModel> project = project_;
            options.done = [project, name = package->filename().string()](FileReveal::Way way) {
                if (way == FileReveal::Way::failed && project) {
                    project->show("Couldn't open " + name + ": no application took it");
                }
            };
            open(*package, std::move(options));
        }
        return;
    case DetailMenu::Action::revealPackage:
        if (auto package = BuildPackage::openable(*build)) {
            reveal(*package);
        }
        return;
    case DetailMenu::Action::revealFolder:
        reveal(build->folder);
        return;
    case DetailMenu::Action::remove:
        project_->iconCommands().removeBuild(*build);
        return;
    default:
        return;
    }
}

double DetailCarousel::ringSide() const { return IconRing::around(QRectF(0, 0, geometry_.shown, geometry_.shown)).width(); }

double DetailCarousel::ringCorner() const { return IconRing::corner(geometry_.shown); }

double DetailCarousel::peekPhase(double top, double height, double viewHeight) {
    if (!std::isfinite(top) || !std::isfinite(height) || !std::isfinite(viewHeight) || height <= 0) {
        return 0;
    }
    if (top < 0) {
        return std::min(1.0, -top / height);
    }
    const double bottom = top + height;
    if (bottom > viewHeight) {
        return std::min(1.0, (bottom - viewHeight) / height);
    }
    return 0;
}

double DetailCarousel::peekScale(double top) const { return 1 - 0.08 * peekPhase(top, geometry_.slotHeight, height_); }

double DetailCarousel::peekOpacity(double top) const {
    return 1 - 0.55 * peekPhase(top, geometry_.slotHeight, height_);
}

} // namespace korvanta::app
