import QtQuick

// The update dialog's host: a file of its own, loaded by address the first time the update
// checker presents something, so the dialog's files load then, not with the window.
Item {
    id: host
    required property QtObject updater

    UpdateDialog { updater: host.updater }
}
