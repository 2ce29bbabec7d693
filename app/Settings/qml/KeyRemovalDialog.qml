import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look

// The question before a key is removed: "Remove Key" removes it; "Cancel" (also Escape) keeps it.
Popup {
    id: dialog
    property string title
    property string message
    signal confirmed()

    objectName: "removalDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 340
    padding: 20

    background: Panel { cornerRadius: 12 }

    contentItem: Column {
        spacing: 10
        RoleText {
            width: dialog.availableWidth
            role: TextRole.title
            text: dialog.title
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        RoleText {
            width: dialog.availableWidth
            role: TextRole.small
            color: Theme.textSecondary
            text: dialog.message
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.right: parent.right
            spacing: 8
            SecondaryButton {
                objectName: "cancelRemoval"
                text: "Cancel"
                onClicked: dialog.close()
            }
            SecondaryButton {
                objectName: "confirmRemoval"
                text: "Remove Key"
                destructive: true
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
