#include "app/App/FolderBrowser.hpp"

#include <algorithm>
#include <system_error>

#include <QDir>

#include "core/Base/ErrorText.hpp"
#include "core/Base/LocalizedCompare.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// A folder's name on one line, fit to show.
QString shownName(const std::string& name) {
    std::string plain = OutsideText::plain(name);
    std::replace_if(plain.begin(), plain.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return QString::fromStdString(plain);
}

fs::path localPath(const QUrl& url) { return fs::path(url.toLocalFile().toStdString()); }

QUrl urlOf(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

} // namespace

FolderBrowser::FolderBrowser(QObject* parent) : QAbstractListModel(parent) {}

int FolderBrowser::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant FolderBrowser::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const std::string& name = names_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return shownName(name);
    case PathRole:
        return QString::fromStdString((folder_ / name).string());
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderBrowser::roleNames() const { return {{NameRole, "name"}, {PathRole, "path"}}; }

QUrl FolderBrowser::folder() const { return folder_.empty() ? QUrl() : urlOf(folder_); }

QString FolderBrowser::path() const { return shownName(folder_.string()); }

bool FolderBrowser::canGoUp() const { return !folder_.empty() && folder_.has_relative_path(); }

QUrl FolderBrowser::target() const {
    if (folder_.empty()) {
        return {};
    }
    return chosen_ >= 0 ? urlOf(folder_ / names_[static_cast<std::size_t>(chosen_)]) : urlOf(folder_);
}

QString FolderBrowser::targetName() const {
    if (chosen_ >= 0) {
        return shownName(names_[static_cast<std::size_t>(chosen_)]);
    }
    return folder_.has_relative_path() ? shownName(folder_.filename().string()) : path();
}

std::vector<std::string> FolderBrowser::subfolders(const fs::path& folder, std::string& problem) {
    problem.clear();
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        problem = "Couldn't read this folder: " + ErrorText::of(error) + ".";
        return names;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = it->path().filename().string();
        // A link to a folder is a folder here too; hidden folders stay hidden.
        std::error_code kind;
        if (name.empty() || name.front() == '.' || !it->is_directory(kind)) {
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = LocalizedCompare::compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

void FolderBrowser::show(const QUrl& folder) {
    showPath(folder.isLocalFile() ? localPath(folder) : fs::path());
}

void FolderBrowser::showPath(const fs::path& wanted) {
    fs::path folder = wanted.is_absolute() ? wanted.lexically_normal() : fs::path();
    if (folder.has_relative_path() && !folder.has_filename()) {
        folder = folder.parent_path(); // "/a/b/" shows as "/a/b"
    }
    std::error_code error;
    while (!folder.empty() && !fs::is_directory(folder, error)) {
        folder = folder.has_relative_path() ? folder.parent_path() : fs::path();
    }
    if (folder.empty()) {
        folder = fs::path(QDir::homePath().toStdString());
    }
    std::string problem;
    std::vector<std::string> names = subfolders(folder, problem);
    beginResetModel();
    folder_ = std::move(folder);
    names_ = std::move(names);
    problem_ = QString::fromStdString(problem);
    chosen_ = -1;
    endResetModel();
    emit folderChanged();
    emit chosenChanged();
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
    showPath(folder_ / names_[static_cast<std::size_t>(row)]);
}

void FolderBrowser::up() {
    if (canGoUp()) {
        showPath(folder_.parent_path());
    }
}

void FolderBrowser::reload() {
    if (!folder_.empty()) {
        showPath(folder_);
    }
}

} // namespace korvanta::app
