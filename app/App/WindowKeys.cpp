/*
 * Looks up a command's shortcut in one fixed table and returns it in Qt's portable spelling or as
 * the desktop writes it. The second form is built from the first, so both come back empty for a
 * command the table lacks.
 */
#include "app/App/WindowKeys.hpp"

#include <QKeySequence>
#include <QQmlEngine>

namespace korvanta::app {

namespace {

struct CommandKey {
    const char* command;
    const char* sequence;
};

constexpr CommandKey commandKeys[] = {
    {"newSet", "Ctrl+N"},
    {"openFolder", "Ctrl+O"},
    {"showLibrary", "Ctrl+1"},
    {"showFavorites", "Ctrl+2"},
    {"showArchived", "Ctrl+3"},
    {"toggleSidebar", "Ctrl+Alt+S"},
    {"toggleChatPane", "Ctrl+Shift+A"},
    {"previewInDock", "Ctrl+Shift+D"},
    {"settings", "Ctrl+,"},
    {"closeWindow", "Ctrl+W"},
    {"quit", "Ctrl+Q"},
};

} // namespace

WindowKeys* WindowKeys::create(QQmlEngine*, QJSEngine*) { return new WindowKeys; }

// The match is exact and case-sensitive: "newSet" gives "Ctrl+N", while "newset" falls through to
// the empty string.
QString WindowKeys::sequence(const QString& command) {
    for (const CommandKey& key : commandKeys) {
        if (command == QLatin1String(key.command)) {
            return QString::fromLatin1(key.sequence);
        }
    }
    return {};
}

QString WindowKeys::text(const QString& command) {
    const QString portable = sequence(command);
    if (portable.isEmpty()) {
        return {};
    }
    return QKeySequence(portable, QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

} // namespace korvanta::app
