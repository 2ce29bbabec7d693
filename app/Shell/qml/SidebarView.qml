import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Shell

// The navigation column of a project window: a clear top band for the window buttons, the three
// library pages, the "Sets" header with its new-set button, the live sets in a scrolling list,
// and the foot with the project switcher and the settings button. Everything it shows comes from
// the project model; it keeps only the rename dialog's state.
Item {
    id: sidebar
    required property QtObject project
    // The application model (recent projects, opening folders), the window's commands (the
    // folder chooser) and the window registry (the settings window).
    property QtObject app
    property QtObject commands
    property QtObject registry
    // The set whose rename dialog is open ("" when none) and the dialog's text.
    property string renaming
    property string newTitle
    readonly property alias model: sidebarModel
    readonly property alias renameDialog: renameDialog
    readonly property alias setMenu: setMenu
    readonly property alias setList: setList
    readonly property alias foot: foot

    implicitWidth: 224

    SidebarModel {
        id: sidebarModel
        project: sidebar.project
    }

    // Opens the rename dialog on a set, its field holding the set's title.
    function beginRename(id) {
        newTitle = sidebarModel.title(id)
        renaming = id
        renameDialog.open()
    }

    Item {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.bottomMargin: 12

        Column {
            id: pages
            y: 52 + 5
            width: parent.width
            spacing: 2
            SidebarRow {
                objectName: "libraryRow"
                width: pages.width
                symbol: "square.grid.2x2"
                title: "Library"
                count: sidebarModel.libraryCount
                selected: sidebarModel.page === "library"
                onClicked: sidebarModel.show("library")
            }
            SidebarRow {
                objectName: "favoritesRow"
                width: pages.width
                symbol: "star"
                title: "Favorites"
                count: sidebarModel.favoritesCount
                selected: sidebarModel.page === "favorites"
                onClicked: sidebarModel.show("favorites")
            }
            SidebarRow {
                objectName: "archivedRow"
                width: pages.width
                symbol: "archivebox"
                title: "Archived"
                count: sidebarModel.archivedCount
                selected: sidebarModel.page === "archived"
                onClicked: sidebarModel.show("archived")
            }
        }

        Item {
            id: setsHeader
            y: pages.y + pages.height
            width: parent.width
            height: 32
            SectionLabel {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Sets"
            }
            IconButton {
                id: newSetButton
                objectName: "newSetButton"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                frameWidth: 24
                frameHeight: 24
                symbol: "plus"
                symbolSize: 12
                Accessible.name: "New set"
                onClicked: sidebarModel.createSet()
                HelpTip {
                    visible: newSetButton.hovered
                    text: "New set (Ctrl+N)"
                }
            }
        }

        ListView {
            id: setList
            objectName: "setList"
            y: setsHeader.y + setsHeader.height + 4
            width: parent.width
            height: foot.y - y
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            model: sidebarModel
            footer: Item { height: 8; width: 1 }
            delegate: SidebarRow {
                id: setRow
                required property var model
                readonly property string setID: model.setID
                objectName: "set:" + setID
                width: setList.width
                title: model.title
                folder: model.swatch
                count: model.count
                busy: model.busy
                selected: model.selected
                onClicked: sidebarModel.showSet(setID)
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: (point) => sidebar.openSetMenu(setRow.setID, setRow, point.position)
                }
                // Shift+F10 and the Menu key open the set's menu at the row, F2 renames the set.
                Keys.onPressed: (event) => {
                    if (MenuKeys.opensMenu(event.key, event.modifiers)) {
                        sidebar.openSetMenu(setRow.setID, setRow, null)
                        event.accepted = true
                    } else if (MenuKeys.renames(event.key, event.modifiers)) {
                        sidebar.beginRename(setRow.setID)
                        event.accepted = true
                    }
                }
            }
            // A soft edge where the list runs on below the visible rows.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 16
                visible: setList.contentHeight > setList.height && !setList.atYEnd
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(Theme.backdrop.r, Theme.backdrop.g, Theme.backdrop.b, 0) }
                    GradientStop { position: 1; color: Theme.backdrop }
                }
            }
        }

        SidebarFoot {
            id: foot
            objectName: "sidebarFoot"
            width: parent.width
            y: parent.height - height
            project: sidebar.project
            app: sidebar.app
            commands: sidebar.commands
            registry: sidebar.registry
        }
    }

    // The set's menu: archive, rename, reveal, each for the set it was opened on; it closes
    // when that set leaves the list. Opened where the click fell, or at the row from the keyboard
    // (no position).
    property string menuSet
    function openSetMenu(id, item, position) {
        menuSet = id
        setMenuContent.clear()
        setMenuContent.addSection(null, [
            { title: "Archive Set", run: () => sidebarModel.archiveSet(id) },
            { title: "Rename\u2026", run: () => sidebar.beginRename(id) },
            { title: "Reveal in File Manager", run: () => sidebarModel.reveal(id) }
        ])
        if (position)
            setMenu.popup(item, position.x, position.y)
        else
            setMenu.popupByKeys(item)
    }
    MenuContent { id: setMenuContent }
    Connections {
        target: sidebarModel
        function onRowsRemoved() {
            if (setMenu.visible && !sidebarModel.lists(sidebar.menuSet))
                setMenu.close()
        }
    }
    KitMenu {
        id: setMenu
        objectName: "setMenu"
        content: setMenuContent
    }

    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 300
        padding: 16
        closePolicy: Popup.CloseOnEscape
        onClosed: sidebar.renaming = ""
        background: Rectangle {
            radius: 12
            color: Theme.elevated
            border.width: 1
            border.color: Theme.ring
        }
        header: RoleText {
            objectName: "renameHeading"
            padding: 16
            bottomPadding: 0
            role: TextRole.bodyMedium
            text: sidebarModel.renameHeading(sidebarModel.title(sidebar.renaming))
        }
        contentItem: Column {
            spacing: 14
            TextField {
                id: titleField
                objectName: "renameField"
                width: parent.width
                placeholderText: "Title"
                text: sidebar.newTitle
                onTextEdited: sidebar.newTitle = text
                color: Theme.textPrimary
                placeholderTextColor: Theme.textTertiary
                font: Theme.font(TextRole.body)
                background: Rectangle {
                    radius: 6
                    color: Theme.field
                    border.width: 1
                    border.color: titleField.activeFocus ? Theme.blue : Theme.ring
                }
                onAccepted: renameButton.clicked()
            }
            RoleText {
                objectName: "renameProblem"
                readonly property string problem: sidebarModel.renameProblem(sidebar.newTitle)
                visible: problem.length > 0
                width: parent.width
                role: TextRole.small
                color: Theme.failText
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: problem
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                SecondaryButton {
                    objectName: "renameCancel"
                    text: "Cancel"
                    onClicked: renameDialog.close()
                }
                SecondaryButton {
                    id: renameButton
                    objectName: "renameButton"
                    text: "Rename"
                    primary: true
                    enabled: sidebarModel.canRename(sidebar.newTitle)
                    onClicked: {
                        if (!enabled)
                            return
                        sidebarModel.renameSet(sidebar.renaming, sidebar.newTitle)
                        renameDialog.close()
                    }
                }
            }
        }
        onOpened: {
            titleField.text = sidebar.newTitle
            titleField.forceActiveFocus()
            titleField.selectAll()
        }
    }
}
