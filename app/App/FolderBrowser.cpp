#include "app/App/FolderBrowser.hpp"

#include <algorithm>
#include <utility>

#include <QRegularExpression>

#include "app/Base/LocalFileUrl.hpp"
#include "app/Base/PathText.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;
using Goal = FolderListing::Goal;

namespace {

QString textOf(const std::string& text) { return QString::fromStdString(text); }

} // namespace

FolderBrowser::FolderBrowser(QObject* parent)
    : QAbstractListModel(parent), home_(FolderListing::normal(UserFolders::home(currentEnvironment()))) {
    places_.set(home_, {});
}

int FolderBrowser::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FolderBrowser::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const FolderListing::Entry& entry = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return textOf(entry.shown);
    case PathRole:
        return textOf(FolderListing::shown(folder_ / entry.name));
    case HiddenRole:
        return entry.hidden;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderBrowser::roleNames() const {
    return {{NameRole, "name"}, {PathRole, "path"}, {HiddenRole, "hidden"}};
}

QUrl FolderBrowser::folder() const { return folder_.empty() ? QUrl() : LocalFileUrl::of(folder_); }

QString FolderBrowser::path() const { return textOf(FolderListing::shown(folder_)); }

bool FolderBrowser::canGoUp() const { return !folder_.empty() && folder_.has_relative_path(); }

QUrl FolderBrowser::target() const {
    if (folder_.empty()) {
        return {};
    }
    return LocalFileUrl::of(chosen_ >= 0 ? folder_ / rows_[static_cast<std::size_t>(chosen_)].name : folder_);
}

QString FolderBrowser::targetName() const {
    if (chosen_ >= 0) {
        return textOf(rows_[static_cast<std::size_t>(chosen_)].shown);
    }
    return folder_.has_relative_path() ? textOf(FolderListing::shown(folder_.filename())) : path();
}

void FolderBrowser::setShowHidden(bool shown) {
    if (shown == showHidden_) {
        return;
    }
    showHidden_ = shown;
    emit showHiddenChanged();
    if (!folder_.empty()) {
        request(folder_, Goal::visit);
    }
}

void FolderBrowser::setRecentFolders(const QStringList& folders) {
    if (folders == recents_) {
        return;
    }
    recents_ = folders;
    std::vector<std::string> paths;
    for (const QString& folder : folders) {
        paths.push_back(PathText::path(folder).native());
    }
    places_.set(home_, paths);
    emit recentFoldersChanged();
}

std::optional<fs::path> FolderBrowser::typedPath(const QString& text, const fs::path& shown, const fs::path& home) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto around = [](QChar c) { return c == u'\n' || c == u'\r' || c == u'\t'; };
    while (start < end && around(text[start])) {
        ++start;
    }
    while (end > start && around(text[end - 1])) {
        --end;
    }
    const QString typed = text.mid(start, end - start);
    if (typed.isEmpty()) {
        return std::nullopt;
    }
    // A pasted address ("scheme://..."): only a local file's names a folder here.
    static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (typed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || address.match(typed).hasMatch()) {
        auto path = LocalFileUrl::path(QUrl(typed));
        if (!path || !path->is_absolute()) {
            return std::nullopt;
        }
        return FolderListing::normal(*path);
    }
    std::string bytes = typed.toStdString();
    if (bytes == "~" || bytes.starts_with("~/")) {
        return FolderListing::normal(fs::path(home.native() + bytes.substr(1)));
    }
    fs::path path(bytes);
    return FolderListing::normal(path.is_absolute() ? path : shown / path);
}

void FolderBrowser::show(const QUrl& folder) {
    showPath(LocalFileUrl::path(folder).value_or(fs::path()));
}

void FolderBrowser::showPath(const fs::path& wanted) { request(wanted, Goal::nearest); }

void FolderBrowser::choose(int row) { setChosen(row); }

void FolderBrowser::moveChoice(int step) {
    const int count = rowCount();
    if (count == 0 || step == 0) {
        return;
    }
    if (chosen_ < 0) {
        setChosen(step > 0 ? 0 : count - 1);
        return;
    }
    setChosen(std::clamp(chosen_ + step, 0, count - 1));
}

void FolderBrowser::enter(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    request(folder_ / rows_[static_cast<std::size_t>(row)].name, Goal::visit);
}

void FolderBrowser::up() {
    if (canGoUp()) {
        request(folder_.parent_path(), Goal::visit);
    }
}

void FolderBrowser::openPlace(int row) {
    if (auto place = places_.pathAt(row)) {
        request(*place, Goal::visit);
    }
}

void FolderBrowser::open() {
    if (loading_ || folder_.empty()) {
        setPending(Pending::open);
        return;
    }
    setPending(Pending::none);
    emit openRequested(target());
}

void FolderBrowser::activate() {
    if (loading_ || folder_.empty()) {
        setPending(Pending::activate);
        return;
    }
    setPending(Pending::none);
    if (chosen_ >= 0) {
        enter(chosen_);
    } else {
        emit openRequested(target());
    }
}

void FolderBrowser::cancelPending() { setPending(Pending::none); }

QString FolderBrowser::waitingFor() const {
    if (pending_ == Pending::none) {
        return {};
    }
    return textOf(FolderListing::shown(wanted_.has_relative_path() ? wanted_.filename() : wanted_));
}

bool FolderBrowser::goTo(const QString& text) {
    // The field shows the folder's path as text; left as it is, it names the folder shown, even
    // one whose name is not UTF-8 and so reads differently as text.
    if (!folder_.empty() && text == path()) {
        return true;
    }
    auto typed = typedPath(text, folder_, home_);
    if (!typed) {
        setNotice(QStringLiteral("Type a folder's path, such as ~/Projects."));
        return false;
    }
    if (!folder_.empty() && *typed == folder_) {
        return true;
    }
    request(*typed, Goal::typed);
    return false;
}

void FolderBrowser::makeFolder(const QString& name) {
    const std::string bytes = name.toStdString();
    if (auto problem = FolderListing::nameProblem(bytes)) {
        setNotice(textOf(*problem));
        return;
    }
    if (folder_.empty()) {
        return;
    }
    if (bytes.front() == '.' && !showHidden_) {
        showHidden_ = true;
        emit showHiddenChanged();
    }
    request(folder_, Goal::visit, bytes);
}

void FolderBrowser::clearNotice() { setNotice({}); }

void FolderBrowser::request(const fs::path& wanted, Goal goal, std::optional<std::string> make) {
    const std::uint64_t generation = ++generation_;
    latest_->store(generation);
    wanted_ = wanted;
    if (pending_ != Pending::none) {
        emit pendingChanged();
    }
    setLoading(true);
    FolderListing::Request asked{wanted, goal, showHidden_, std::move(make), home_};
    auto latest = latest_;
    AgentIO::run(
        this,
        [asked = std::move(asked), latest, generation] {
            Answer answer{generation, asked.goal, {}};
            answer.result = FolderListing::read(asked, [&latest, generation] { return latest->load() != generation; });
            return answer;
        },
        [this](Answer answer) { receive(std::move(answer)); });
}

void FolderBrowser::receive(Answer answer) {
    // A listing asked for before the latest request tells nothing any more.
    if (answer.generation != generation_ || answer.result.cancelled) {
        return;
    }
    setLoading(false);
    FolderListing::Result& result = answer.result;
    if (!result.moved) {
        // A typed path that names no folder: nothing to open until the user mends it.
        setPending(Pending::none);
        setNotice(textOf(result.notice));
        return;
    }
    const std::string chosenName = chosen_ >= 0 ? rows_[static_cast<std::size_t>(chosen_)].name : std::string();
    const bool same = !folder_.empty() && result.folder == folder_;
    if (same) {
        const FolderListing::Changes changes = FolderListing::changes(rows_, result.entries);
        // Rows and the choice are brought along change by change; the choice is cleared first so
        // it never names a row that moved.
        chosen_ = -1;
        for (const FolderListing::Range& range : changes.removed) {
            beginRemoveRows({}, range.first, range.first + range.count - 1);
            rows_.erase(rows_.begin() + range.first, rows_.begin() + range.first + range.count);
            endRemoveRows();
        }
        for (const FolderListing::Range& range : changes.inserted) {
            beginInsertRows({}, range.first, range.first + range.count - 1);
            rows_.insert(rows_.begin() + range.first, result.entries.begin() + range.first,
                         result.entries.begin() + range.first + range.count);
            endInsertRows();
        }
    } else {
        chosen_ = -1;
        replaceRows(std::move(result.entries));
    }
    const QString problem = textOf(result.problem);
    // The path field follows the folder; told only when it moved, so an edit is left alone.
    const bool moved = result.folder != folder_ || problem != problem_;
    folder_ = result.folder;
    problem_ = problem;
    places_.setShown(folder_);
    if (result.made) {
        chosen_ = rowNamed(*result.made);
    } else if (same && !chosenName.empty()) {
        chosen_ = rowNamed(chosenName);
    }
    setNotice(textOf(result.notice));
    if (moved) {
        emit folderChanged();
    }
    emit chosenChanged();
    emit listed();
    if (answer.goal == Goal::typed) {
        emit typedPathReached();
    }
    if (result.made) {
        emit folderMade();
    }
    // A folder gone to that is gone shows the nearest one above it: what waited was meant for
    // the folder that is gone, and the one shown now is for the user to look at first.
    const bool fellBack = answer.goal == Goal::visit && result.folder != FolderListing::normal(wanted_);
    const Pending pending = fellBack ? Pending::none : pending_;
    setPending(Pending::none);
    if (pending == Pending::open) {
        open();
    } else if (pending == Pending::activate) {
        activate();
    }
}

void FolderBrowser::replaceRows(std::vector<FolderListing::Entry> entries) {
    if (!rows_.empty()) {
        beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
        rows_.clear();
        endRemoveRows();
    }
    if (!entries.empty()) {
        beginInsertRows({}, 0, static_cast<int>(entries.size()) - 1);
        rows_ = std::move(entries);
        endInsertRows();
    }
}

int FolderBrowser::rowNamed(const std::string& name) const {
    auto found = std::find_if(rows_.begin(), rows_.end(), [&](const FolderListing::Entry& e) { return e.name == name; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void FolderBrowser::setChosen(int row) {
    if (row < -1 || row >= rowCount()) {
        row = -1;
    }
    if (row == chosen_) {
        return;
    }
    chosen_ = row;
    emit chosenChanged();
}

void FolderBrowser::setNotice(const QString& notice) {
    if (notice == notice_) {
        return;
    }
    notice_ = notice;
    emit noticeChanged();
}

void FolderBrowser::setPending(Pending pending) {
    if (pending == pending_) {
        return;
    }
    pending_ = pending;
    emit pendingChanged();
}

void FolderBrowser::setLoading(bool loading) {
    if (loading == loading_) {
        return;
    }
    loading_ = loading;
    emit loadingChanged();
}

} // namespace korvanta::app
