import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look

// A confirmation before deleting for good: a plain-text title and message, "Cancel" (also
// Escape) and the destructive action. Shown while `asking`; every way it closes reports
// `dismissed`, after `confirmed` when the action was chosen.
Dialog {
    id: dialog
    property bool asking: false
    property string message
    property string action: "Delete"
    signal confirmed()
    signal dismissed()

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 380
    padding: 20
    topPadding: 20

    onAskingChanged: asking ? open() : close()
    Component.onCompleted: if (asking) open()
    onClosed: dismissed()

    background: Panel { cornerRadius: 12 }
    header: Item {}
    footer: Item {}

    contentItem: Column {
        spacing: 10
        RoleText {
            objectName: "dialogTitle"
            width: dialog.availableWidth
            role: TextRole.title
            text: dialog.title
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        RoleText {
            objectName: "dialogMessage"
            width: dialog.availableWidth
            role: TextRole.small
            color: Theme.textSecondary
            text: dialog.message
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.right: parent.right
            spacing: 8
            SecondaryButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: dialog.close()
            }
            SecondaryButton {
                objectName: "confirmButton"
                text: dialog.action
                destructive: true
                onClicked: {
                    dialog.confirmed()
                    dialog.close()
                }
            }
        }
    }
}
