#include "app/Library/DragOutData.hpp"

#include <set>
#include <utility>

#include <QFile>

#include "core/Base/FileBytes.hpp"
#include "core/Base/OutsideText.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Process/ScratchFolder.hpp"

namespace korvanta::app {

namespace {

constexpr std::size_t longestName = 120;

QString uriList() { return QStringLiteral("text/uri-list"); }

// An icon's name as a file's: its title, plain, without what a folder may refuse, else its slug.
std::string baseName(const IconSnapshot& icon) {
    std::u32string kept;
    bool space = false;
    for (char32_t c : TextRules::scalars(OutsideText::plain(icon.icon.title))) {
        const bool refused = c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == U'/' || c == U'\\' ||
                             c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' || c == U'>' || c == U'|';
        if (refused || TextRules::isWhiteSpace(c)) {
            space = !kept.empty();
            continue;
        }
        if (space) {
            kept.push_back(U' ');
            space = false;
        }
        kept.push_back(c);
    }
    // No hidden files.
    while (!kept.empty() && (kept.front() == U'.' || kept.front() == U' ')) {
        kept.erase(kept.begin());
    }
    std::string name;
    for (char32_t c : kept) {
        std::string next = TextRules::utf8(c);
        if (name.size() + next.size() > longestName) {
            break;
        }
        name += next;
    }
    name = TextRules::trimmed(name);
    if (name.empty()) {
        name = icon.icon.slug.empty() ? std::string("icon") : icon.icon.slug;
    }
    return name;
}

// The folder of the last drag's copies, removed when the next drag makes its own and when the
// process ends.
struct KeptFolder {
    std::filesystem::path path;
    void replace(std::filesystem::path next) {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        path = std::move(next);
    }
    ~KeptFolder() { replace({}); }
};

KeptFolder& keptFolder() {
    static KeptFolder kept;
    return kept;
}

} // namespace

DragOutData::DragOutData(std::vector<IconSnapshot> icons, Environment environment)
    : environment_(std::move(environment)) {
    for (auto& icon : icons) {
        if (icon.stamp) {
            icons_.push_back(std::move(icon));
        }
    }
}

std::vector<std::string> DragOutData::fileNames(const std::vector<IconSnapshot>& icons) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const auto& icon : icons) {
        const std::string base = baseName(icon);
        std::string name = base + ".png";
        for (int n = 2; taken.contains(TextRules::lowercased(name)); ++n) {
            name = base + " " + std::to_string(n) + ".png";
        }
        taken.insert(TextRules::lowercased(name));
        names.push_back(std::move(name));
    }
    return names;
}

QStringList DragOutData::formats() const {
    QStringList list = QMimeData::formats();
    if (!icons_.empty() && !list.contains(uriList())) {
        list.append(uriList());
    }
    return list;
}

bool DragOutData::hasFormat(const QString& mimeType) const {
    return (mimeType == uriList() && !icons_.empty()) || QMimeData::hasFormat(mimeType);
}

QVariant DragOutData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != uriList() || icons_.empty()) {
        return QMimeData::retrieveData(mimeType, type);
    }
    QVariantList list;
    for (const QUrl& url : fileURLs()) {
        list.append(url);
    }
    return list;
}

QList<QUrl> DragOutData::fileURLs() const {
    make();
    QList<QUrl> urls;
    for (const auto& file : files_) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
    return urls;
}

void DragOutData::make() const {
    if (made_) {
        return;
    }
    made_ = true;
    std::filesystem::path folder;
    try {
        folder = ScratchFolder::make("korvanta-drag-", environment_);
    } catch (...) {
        return;
    }
    keptFolder().replace(folder);
    const std::vector<std::string> names = fileNames(icons_);
    for (std::size_t i = 0; i < icons_.size(); ++i) {
        const auto bytes =
            FileBytes::readRecord(icons_[i].imageURL, FileBytes::fileCap, nullptr, FileBytes::Links::refuse);
        if (!bytes) {
            continue;
        }
        const std::filesystem::path target = folder / names[i];
        QFile file(QString::fromStdString(target.string()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(bytes->data(), static_cast<qint64>(bytes->size())) != static_cast<qint64>(bytes->size()) ||
            !file.flush()) {
            file.remove();
            continue;
        }
        files_.push_back(target);
    }
}

} // namespace korvanta::app
