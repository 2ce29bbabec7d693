import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look

// The result of an update check: up to date, a newer version with its download page, or why the
// check failed. Shown on the window whose check asked for it, when the updater presents a
// result there; any button, Escape or Return puts it away. Nothing is downloaded: the page opens
// in the browser.
Popup {
    id: dialog
    // The updater; the dialog shows nothing without one.
    property QtObject updater: null
    // The window this dialog belongs to, as the updater names it.
    property string windowName: "main"
    readonly property bool available: updater !== null && updater.state === "available"

    objectName: "updateDialog"
    modal: true
    focus: true
    readonly property bool wanted: updater !== null && updater.presented && updater.presentedOn === windowName
    // One modal panel at a time: the result waits while another is up (the requirements sheet).
    function present() { Panels.whenFree(dialog, () => { if (dialog.wanted) dialog.open() }) }
    onWantedChanged: wanted ? present() : close()
    Component.onCompleted: if (wanted) present()
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 380
    padding: 20
    // Put away by the user: a button, Escape or Return. A dialog closed because the result moved to
    // another window (its own window closed) leaves the result to show there.
    onClosed: if (updater !== null && wanted) updater.presented = false

    background: Panel { cornerRadius: 12 }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }

    contentItem: Column {
        spacing: 10
        focus: true
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()

        Symbol {
            readonly property string state: dialog.updater !== null ? dialog.updater.state : ""
            name: state === "failed" ? "exclamationmark.circle.fill"
                                     : state === "upToDate" ? "checkmark.circle.fill" : "info.circle.fill"
            size: 28
            color: state === "failed" ? Theme.amber : state === "upToDate" ? Theme.green : Theme.blue
        }
        RoleText {
            objectName: "updateMessage"
            width: parent.width
            role: TextRole.title
            text: dialog.updater !== null ? dialog.updater.message : ""
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        RoleText {
            objectName: "updateDetail"
            width: parent.width
            visible: dialog.available
            role: TextRole.small
            color: Theme.textSecondary
            text: "You have Korvanta " + Qt.application.version + ". The download page has the new version."
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.right: parent.right
            spacing: 8
            SecondaryButton {
                objectName: "updateLater"
                visible: dialog.available
                text: "Later"
                onClicked: dialog.close()
            }
            SecondaryButton {
                objectName: "updateAccept"
                primary: true
                text: dialog.available ? "Open Download Page" : "OK"
                onClicked: dialog.accept()
            }
        }
    }

    function accept() {
        if (available)
            updater.openPage()
        close()
    }
}
