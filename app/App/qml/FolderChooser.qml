import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Window

// The main window's folder chooser: the folder shown, the folders inside it, "Cancel" and
// "Open". A click chooses a row, a double click (or Return on the chosen row) goes into it;
// "Open" opens the chosen row's folder, else the folder shown, so a folder just entered, empty
// or not, is opened as it is. A file of its own, loaded by address the first time the chooser
// is asked for.
Item {
    id: chooser
    required property QtObject commands
    readonly property alias dialog: dialog
    readonly property alias browser: browser

    // Opens the chooser on `folder`.
    function show(folder) {
        browser.show(folder)
        dialog.open()
    }

    FolderBrowser { id: browser; objectName: "folderBrowser" }

    Popup {
        id: dialog
        objectName: "folderDialog"
        // The chooser has no message line: its title carries the message.
        readonly property string title: chooser.commands.openPanelMessage
        readonly property string acceptLabel: chooser.commands.openPanelPrompt

        function accept() {
            const target = browser.target
            dialog.close()
            chooser.commands.openChosen(target)
        }

        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 560
        height: Math.min(440, parent ? parent.height - 80 : 440)
        padding: 20
        onOpened: list.forceActiveFocus()

        background: Panel { cornerRadius: 12 }

        contentItem: Item {
            Keys.onReturnPressed: dialog.accept()
            Keys.onEnterPressed: dialog.accept()

            RoleText {
                id: heading
                objectName: "folderDialogTitle"
                width: parent.width
                role: TextRole.heading
                text: dialog.title
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
            }

            Row {
                id: pathLine
                anchors.top: heading.bottom
                anchors.topMargin: 12
                width: parent.width
                spacing: 6
                IconButton {
                    id: upButton
                    objectName: "folderUp"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "arrow.up"
                    enabled: browser.canGoUp
                    Accessible.name: "Enclosing Folder"
                    HelpTip { visible: upButton.hovered; text: "Enclosing Folder (Alt+Up)" }
                    onClicked: browser.up()
                }
                RoleText {
                    objectName: "folderPath"
                    anchors.verticalCenter: parent.verticalCenter
                    width: pathLine.width - upButton.width - pathLine.spacing
                    role: TextRole.small
                    color: Theme.textSecondary
                    text: browser.path
                    elide: Text.ElideMiddle
                }
            }

            Rectangle {
                id: frame
                anchors.top: pathLine.bottom
                anchors.topMargin: 10
                anchors.bottom: buttons.top
                anchors.bottomMargin: 16
                width: parent.width
                radius: 8
                color: Theme.field
                border.width: 1
                border.color: Theme.ring

                ListView {
                    id: list
                    objectName: "folderList"
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true
                    activeFocusOnTab: true
                    boundsBehavior: Flickable.StopAtBounds
                    keyNavigationEnabled: false
                    model: browser
                    currentIndex: browser.chosenRow
                    highlightFollowsCurrentItem: false
                    onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                    Accessible.role: Accessible.List
                    Accessible.name: "Folders"
                    // The focus ring goes round the list's frame.
                    readonly property Item focusRingItem: frame
                    readonly property real focusRingRadius: 8

                    // Up and Down choose a row, Return goes into it, Backspace and Alt+Up go
                    // to the folder above.
                    Keys.onPressed: (event) => {
                        const alt = (event.modifiers & Qt.AltModifier) !== 0
                        if (event.key === Qt.Key_Backspace || (event.key === Qt.Key_Up && alt)) {
                            browser.up()
                        } else if (event.key === Qt.Key_Up) {
                            browser.moveChoice(-1)
                        } else if (event.key === Qt.Key_Down) {
                            browser.moveChoice(1)
                        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && browser.chosenRow >= 0) {
                            browser.enter(browser.chosenRow)
                        } else {
                            return
                        }
                        event.accepted = true
                    }

                    delegate: QuietFillButton {
                        id: row
                        required property int index
                        required property string name
                        objectName: "folderRow"
                        width: ListView.view.width
                        height: 30
                        focusPolicy: Qt.NoFocus
                        cornerRadius: 6
                        rest: 0
                        chosen: index === browser.chosenRow
                        leftPadding: 10
                        rightPadding: 10
                        text: name
                        Accessible.selected: chosen
                        contentItem: Row {
                            spacing: 8
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "folder.fill"
                                size: 14
                                color: row.chosen ? row.labelColor : Theme.glyph
                            }
                            RoleText {
                                anchors.verticalCenter: parent.verticalCenter
                                width: row.availableWidth - 22
                                role: TextRole.body
                                color: row.labelColor
                                text: row.name
                                elide: Text.ElideMiddle
                            }
                        }
                        onClicked: browser.choose(index)
                        onDoubleClicked: browser.enter(index)
                    }

                    RoleText {
                        objectName: "folderEmpty"
                        anchors.centerIn: parent
                        width: parent.width - 40
                        horizontalAlignment: Text.AlignHCenter
                        visible: list.count === 0
                        role: TextRole.small
                        color: Theme.textTertiary
                        text: browser.problem.length > 0 ? browser.problem : "No folders inside."
                        wrapMode: Text.WordWrap
                        elide: Text.ElideNone
                    }
                }
            }

            Row {
                id: buttons
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 8
                SecondaryButton {
                    objectName: "folderCancel"
                    text: "Cancel"
                    onClicked: dialog.close()
                }
                SecondaryButton {
                    id: openButton
                    objectName: "folderOpen"
                    primary: true
                    text: dialog.acceptLabel
                    Accessible.name: dialog.acceptLabel + " " + browser.targetName
                    onClicked: dialog.accept()
                }
            }
        }
    }
}
