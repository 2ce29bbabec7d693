import QtQuick
import Korvanta.Look
import Korvanta.Settings

// The chosen provider's model under the image chips: loading, failed with Retry, an empty list,
// or the button that opens the provider's model menu 9 pixels below itself.
Item {
    id: row
    property QtObject popover
    property QtObject images
    readonly property var state: popover ? popover.imageRow : ({})
    readonly property string form: state.form || "none"
    readonly property alias menu: modelMenu

    implicitHeight: 8 + 36
    visible: form !== "none"

    // Loading or an empty list: a quiet plate with a line.
    Rectangle {
        visible: row.form === "loading" || row.form === "empty"
        y: 8
        width: row.width
        height: 36
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.06)
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ActivityIndicator {
                visible: row.form === "loading"
                size: 10
                color: Theme.textTertiary
                anchors.verticalCenter: parent.verticalCenter
            }
            RoleText {
                objectName: "modelRowText"
                role: TextRole.bodyMedium
                color: Theme.textTertiary
                text: row.form === "loading" ? "Loading models…" : "No models to pick from"
            }
        }
    }

    QuietFillButton {
        id: retry
        objectName: "retryButton"
        visible: row.form === "failed"
        y: 8
        width: row.width
        height: 36
        cornerRadius: 10
        rest: 0.06
        Accessible.name: "Couldn't load the models. Retry"
        onClicked: row.popover.retryModels()
        contentItem: Item {
            RoleText {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: retryWord.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                role: TextRole.bodyMedium
                color: Theme.textButton
                text: "Couldn't load the models"
            }
            RoleText {
                id: retryWord
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                role: TextRole.bodyMedium
                color: Theme.textSecondary
                text: "Retry"
            }
        }
    }

    QuietFillButton {
        id: button
        objectName: "modelButton"
        visible: row.form === "menu"
        y: 8
        width: row.width
        height: 36
        cornerRadius: 10
        rest: 0.06
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: row.state.accessibleName || ""
        Accessible.description: row.state.accessibleValue || ""
        MenuAnchor { id: anchor; item: button }
        onClicked: {
            menuContent.fill()
            anchor.pop(modelMenu, 4)
        }
        contentItem: Item {
            // The maker stands beside the title only when both fit.
            readonly property bool makerFits: (row.state.maker || "").length > 0
                && title.implicitWidth + 8 + maker.implicitWidth <= width - 24 - chevron.width - 8
            RoleText {
                id: title
                objectName: "modelTitle"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - 24 - chevron.width - 8)
                role: TextRole.bodyMedium
                color: Theme.textButton
                text: row.state.title || ""
            }
            RoleText {
                id: maker
                objectName: "modelMaker"
                visible: parent.makerFits
                anchors.left: title.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                role: TextRole.bodyMedium
                color: Theme.textTertiary
                text: row.state.maker || ""
            }
            Symbol {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.up.chevron.down"
                size: 10
                color: Theme.textTertiary
            }
        }
        HelpTip {
            visible: button.hovered && !modelMenu.visible && (row.state.help || "").length > 0
            text: row.state.help || ""
        }
    }

    KitMenu {
        id: modelMenu
        objectName: "popoverModelMenu"
        minimumWidth: button.width
        // Near the window's foot (where the composer keeps the popover) the menu opens above the
        // button rather than being cut or pushed over it.
        margins: 8
        function place() {
            if (!opened || height <= 0)
                return
            const below = button.mapToItem(null, 0, button.height).y + 9
            y = below + height > button.Window.height - 8 ? -height - 9 : button.height + 9
        }
        onOpened: place()
        onHeightChanged: place()
        content: ImageModelMenuContent {
            id: menuContent
            images: row.images
            provider: row.popover ? row.popover.provider : ""
        }
    }
}
