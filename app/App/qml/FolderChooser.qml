import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Window

// The main window's folder chooser: the path field, New Folder and Show Hidden above; the
// places (home and the recent projects) beside the folders inside the folder shown; "Cancel"
// and "Open". A click chooses a row, a double click (or Return on the chosen row) goes into it;
// "Open" opens the chosen row's folder, else the folder shown, so a folder just entered, empty
// or not, is opened as it is; pressed while a folder is being read, it opens that folder once it
// is there. Ctrl+L edits the path (typed or pasted; Return goes there, a
// second Return opens it), Ctrl+H shows the hidden folders, Ctrl+Shift+N makes a folder. Tab
// goes round the chooser's controls in reading order and stays inside it; Escape leaves the
// field being edited, else closes the chooser. A file of its own, loaded by address the first
// time the chooser is asked for.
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

    FolderBrowser {
        id: browser
        objectName: "folderBrowser"
        recentFolders: chooser.commands.recentPaths
        onTypedPathReached: dialog.focusList()
        onFolderMade: {
            dialog.naming = false
            dialog.focusList()
        }
        // "Open", or Return with no row chosen, once the folder gone to is listed.
        onOpenRequested: (folder) => {
            dialog.close()
            chooser.commands.openChosen(folder)
        }
    }

    // The chooser is modal and keeps the keyboard while it is open: a focus the window beneath
    // takes meanwhile (a view that loads and asks for it) comes back to the list, so Tab and the
    // keys stay inside. A popup opened over the chooser (in the overlay too) keeps its own.
    Connections {
        target: dialog.opened ? chooser.Window.window : null
        function onActiveFocusItemChanged() {
            const window = chooser.Window.window
            const focused = window ? window.activeFocusItem : null
            const overlay = dialog.parent
            if (focused === null || overlay === null)
                return
            for (let at = focused; at !== null; at = at.parent) {
                if (at === overlay)
                    return
            }
            dialog.focusList()
        }
    }

    Popup {
        id: dialog
        objectName: "folderDialog"
        // The chooser has no message line: its title carries the message.
        readonly property string title: chooser.commands.openPanelMessage
        readonly property string acceptLabel: chooser.commands.openPanelPrompt
        // New Folder's name field is out.
        property bool naming: false

        function accept() { browser.open() }
        function focusList() { list.forceActiveFocus(Qt.TabFocusReason) }
        function editPath() {
            pathField.forceActiveFocus(Qt.ShortcutFocusReason)
            pathField.selectAll()
        }
        function startNaming() {
            browser.clearNotice()
            nameField.text = ""
            naming = true
            nameField.forceActiveFocus(Qt.ShortcutFocusReason)
        }
        function stopNaming() {
            naming = false
            browser.clearNotice()
            focusList()
        }

        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(720, parent ? parent.width - 80 : 720)
        height: Math.min(480, parent ? parent.height - 80 : 480)
        padding: 20
        onOpened: {
            naming = false
            list.forceActiveFocus()
        }
        onClosed: {
            browser.cancelPending()
            browser.clearNotice()
        }

        background: Panel { cornerRadius: 12 }

        contentItem: Item {
            Shortcut {
                sequence: "Ctrl+L"
                enabled: dialog.opened
                onActivated: dialog.editPath()
            }
            Shortcut {
                sequence: "Ctrl+H"
                enabled: dialog.opened
                onActivated: browser.showHidden = !browser.showHidden
            }
            Shortcut {
                sequence: "Ctrl+Shift+N"
                enabled: dialog.opened
                onActivated: dialog.startNaming()
            }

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
                ChooserField {
                    id: pathField
                    objectName: "folderPath"
                    anchors.verticalCenter: parent.verticalCenter
                    width: pathLine.width - upButton.width - newFolderButton.width - hiddenButton.width
                           - 3 * pathLine.spacing
                    text: browser.path
                    placeholderText: "Type or paste a folder's path"
                    Accessible.name: "Folder path"
                    onAccepted: {
                        if (browser.goTo(text))
                            dialog.focusList()
                    }
                    // A notice about the path typed before goes with the edit that mends it.
                    onTextEdited: browser.clearNotice()
                    // Escape gives up an edit first; with nothing edited it closes the chooser.
                    Keys.onEscapePressed: (event) => {
                        if (text !== browser.path) {
                            text = Qt.binding(() => browser.path)
                            browser.clearNotice()
                            event.accepted = true
                        } else {
                            event.accepted = false
                        }
                    }
                    onActiveFocusChanged: if (!activeFocus) text = Qt.binding(() => browser.path)
                }
                IconButton {
                    id: newFolderButton
                    objectName: "folderNew"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "folder.badge.plus"
                    active: dialog.naming
                    Accessible.name: "New Folder"
                    HelpTip { visible: newFolderButton.hovered; text: "New Folder (Ctrl+Shift+N)" }
                    onClicked: dialog.startNaming()
                }
                IconButton {
                    id: hiddenButton
                    objectName: "folderHidden"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: browser.showHidden ? "eye" : "eye.slash"
                    active: browser.showHidden
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: "Show Hidden Folders"
                    Accessible.checked: browser.showHidden
                    HelpTip {
                        visible: hiddenButton.hovered
                        text: (browser.showHidden ? "Hide Hidden Folders" : "Show Hidden Folders") + " (Ctrl+H)"
                    }
                    onClicked: browser.showHidden = !browser.showHidden
                }
            }

            // New Folder's name, in the folder shown.
            Row {
                id: namingLine
                objectName: "folderNaming"
                anchors.top: pathLine.bottom
                anchors.topMargin: visible ? 8 : 0
                width: parent.width
                height: visible ? 28 : 0
                spacing: 6
                visible: dialog.naming
                ChooserField {
                    id: nameField
                    objectName: "folderNameField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: namingLine.width - createButton.width - cancelNaming.width - 2 * namingLine.spacing
                    placeholderText: "New folder's name"
                    Accessible.name: "New folder's name"
                    onAccepted: browser.makeFolder(text)
                    onTextEdited: browser.clearNotice()
                    Keys.onEscapePressed: (event) => {
                        dialog.stopNaming()
                        event.accepted = true
                    }
                }
                SecondaryButton {
                    id: createButton
                    objectName: "folderCreate"
                    anchors.verticalCenter: parent.verticalCenter
                    primary: true
                    buttonHeight: 26
                    text: "Create"
                    onClicked: browser.makeFolder(nameField.text)
                }
                SecondaryButton {
                    id: cancelNaming
                    objectName: "folderCreateCancel"
                    anchors.verticalCenter: parent.verticalCenter
                    buttonHeight: 26
                    text: "Cancel"
                    onClicked: dialog.stopNaming()
                }
            }

            Item {
                id: noticeLine
                readonly property bool shown: browser.notice.length > 0
                anchors.top: namingLine.bottom
                anchors.topMargin: shown ? 8 : 0
                width: parent.width
                height: shown ? noticeText.implicitHeight : 0
                visible: shown
                RoleText {
                    id: noticeText
                    objectName: "folderNotice"
                    width: parent.width
                    role: TextRole.small
                    color: Theme.failText
                    text: browser.notice
                    wrapMode: Text.WordWrap
                    elide: Text.ElideNone
                }
            }

            Item {
                id: body
                anchors.top: noticeLine.bottom
                anchors.topMargin: 10
                anchors.bottom: buttons.top
                anchors.bottomMargin: 16
                width: parent.width

                // Home and the recent projects.
                ListView {
                    id: placesList
                    objectName: "folderPlaces"
                    // The place the keys are on while the list has the keyboard (the list keeps
                    // the focus itself: no row takes it).
                    property int cursor: 0
                    width: 168
                    height: parent.height
                    clip: true
                    activeFocusOnTab: true
                    boundsBehavior: Flickable.StopAtBounds
                    keyNavigationEnabled: false
                    currentIndex: -1
                    model: browser.places
                    spacing: 2
                    Accessible.role: Accessible.List
                    Accessible.name: "Places"
                    onActiveFocusChanged: {
                        if (activeFocus && (cursor < 0 || cursor >= count))
                            cursor = 0
                    }
                    onCursorChanged: positionViewAtIndex(cursor, ListView.Contain)
                    // Up and Down move between the places, Return, Enter and Space go there.
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Up) {
                            cursor = Math.max(0, cursor - 1)
                        } else if (event.key === Qt.Key_Down) {
                            cursor = Math.min(count - 1, cursor + 1)
                        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                   || event.key === Qt.Key_Space) {
                            browser.openPlace(cursor)
                        } else {
                            return
                        }
                        event.accepted = true
                    }

                    delegate: QuietFillButton {
                        id: place
                        required property int index
                        required property string name
                        required property string path
                        required property bool home
                        required property bool current
                        readonly property bool cursor: placesList.activeFocus && index === placesList.cursor
                        objectName: "folderPlace"
                        width: ListView.view.width
                        height: 28
                        focusPolicy: Qt.NoFocus
                        cornerRadius: 6
                        rest: cursor ? 0.08 : 0
                        chosen: current
                        leftPadding: 8
                        rightPadding: 8
                        text: name
                        Accessible.name: name
                        Accessible.description: path
                        Accessible.selected: current
                        HelpTip { visible: place.hovered; text: place.path }
                        contentItem: Row {
                            spacing: 7
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: place.home ? "house" : "folder.fill"
                                size: 13
                                color: place.chosen ? place.labelColor : Theme.glyph
                            }
                            RoleText {
                                anchors.verticalCenter: parent.verticalCenter
                                width: place.availableWidth - 20
                                role: TextRole.body
                                color: place.labelColor
                                text: place.name
                                elide: Text.ElideMiddle
                            }
                        }
                        onClicked: {
                            placesList.cursor = index
                            browser.openPlace(index)
                        }
                    }
                }

                Rectangle {
                    id: frame
                    anchors.left: placesList.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    height: parent.height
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

                        // Up and Down choose a row, Return goes into it (with none chosen it
                        // opens the folder shown; while a folder is being read, it waits for
                        // it), Backspace and Alt+Up go to the folder above.
                        Keys.onPressed: (event) => {
                            const alt = (event.modifiers & Qt.AltModifier) !== 0
                            if (event.key === Qt.Key_Backspace || (event.key === Qt.Key_Up && alt)) {
                                browser.up()
                            } else if (event.key === Qt.Key_Up) {
                                browser.moveChoice(-1)
                            } else if (event.key === Qt.Key_Down) {
                                browser.moveChoice(1)
                            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                browser.activate()
                            } else {
                                return
                            }
                            event.accepted = true
                        }

                        delegate: QuietFillButton {
                            id: row
                            required property int index
                            required property string name
                            required property bool hidden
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
                            Accessible.name: name
                            Accessible.selected: chosen
                            contentItem: Row {
                                spacing: 8
                                opacity: row.hidden && !row.chosen ? 0.6 : 1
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
                            visible: list.count === 0 && !browser.loading
                            role: TextRole.small
                            color: Theme.textTertiary
                            text: browser.problem.length > 0 ? browser.problem : "No folders inside."
                            wrapMode: Text.WordWrap
                            elide: Text.ElideNone
                        }
                    }
                }
            }

            Row {
                objectName: "folderLoading"
                anchors.left: parent.left
                anchors.verticalCenter: buttons.verticalCenter
                spacing: 6
                visible: browser.loading
                ActivityIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 12
                    color: Theme.textTertiary
                }
                RoleText {
                    anchors.verticalCenter: parent.verticalCenter
                    role: TextRole.small
                    color: Theme.textTertiary
                    text: browser.waitingFor.length > 0 ? "Opening \"" + browser.waitingFor + "\" once it is read…"
                                                        : "Reading the folder…"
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

    // The chooser's text fields: one line, plain text, the look of the other fields.
    component ChooserField: TextField {
        height: 26
        leftPadding: 9
        rightPadding: 9
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        font: Theme.font(TextRole.body)
        color: Theme.textPrimary
        placeholderTextColor: Theme.textQuaternary
        selectByMouse: true
        background: Rectangle {
            radius: 7
            color: Theme.field
            border.width: 1
            border.color: Theme.ring
        }
    }
}
