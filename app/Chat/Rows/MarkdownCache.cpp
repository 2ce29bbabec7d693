#include "app/Chat/Rows/MarkdownCache.hpp"

#include <mutex>

#include <QHash>

#include "app/Chat/Rows/MarkdownText.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

namespace {

struct Table {
    std::mutex lock;
    QHash<QString, MarkdownCache::Entry> entries;
};

Table& table() {
    static Table shared;
    return shared;
}

MarkdownCache::Entry convert(const QString& text) { return std::make_shared<const StyledText>(MarkdownText::styled(text)); }

void store(const QString& text, MarkdownCache::Entry entry) {
    Table& shared = table();
    const std::lock_guard guard(shared.lock);
    if (static_cast<std::size_t>(shared.entries.size()) >= MarkdownCache::capacity) {
        shared.entries.clear();
    }
    shared.entries.insert(text, std::move(entry));
}

} // namespace

MarkdownCache::Entry MarkdownCache::styled(const QString& text) {
    {
        Table& shared = table();
        const std::lock_guard guard(shared.lock);
        if (auto found = shared.entries.constFind(text); found != shared.entries.constEnd()) {
            return *found;
        }
    }
    Entry entry = convert(text);
    store(text, entry);
    return entry;
}

void MarkdownCache::prepare(const std::vector<std::string>& texts) {
    std::vector<QString> missing;
    {
        Table& shared = table();
        const std::lock_guard guard(shared.lock);
        for (const std::string& text : texts) {
            QString key = QString::fromStdString(OutsideText::plain(text));
            if (!shared.entries.contains(key)) {
                missing.push_back(std::move(key));
            }
        }
    }
    for (const QString& text : missing) {
        store(text, convert(text));
    }
}

std::size_t MarkdownCache::size() {
    Table& shared = table();
    const std::lock_guard guard(shared.lock);
    return static_cast<std::size_t>(shared.entries.size());
}

bool MarkdownCache::contains(const QString& text) {
    Table& shared = table();
    const std::lock_guard guard(shared.lock);
    return shared.entries.contains(text);
}

void MarkdownCache::clear() {
    Table& shared = table();
    const std::lock_guard guard(shared.lock);
    shared.entries.clear();
}

} // namespace korvanta::app
