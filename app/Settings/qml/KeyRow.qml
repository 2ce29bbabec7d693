import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Settings

// One provider's API key: its name ("In use" when it draws), the key's mask and how its last
// check went, and "Add Key…", or "Replace…" and "Remove"; open, the key field with "Cancel" and
// "Save" and a link to the provider's key page. Typed text lives only while the row is open.
Item {
    id: row
    required property string provider
    required property QtObject pane
    property QtObject links: null

    readonly property var facts: { pane.revision; return pane.keyRow(provider) }
    readonly property bool open: pane.editing === provider
    readonly property bool separated: {
        if (!parent || !parent.cardRows)
            return false
        const siblings = parent.children
        for (let i = 0; i < siblings.length; ++i) {
            if (siblings[i] === row)
                return false
            if (siblings[i].visible && siblings[i].height > 0)
                return true
        }
        return false
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: (separated ? 1 : 0) + Math.max(40, body.implicitHeight + 16)

    // A field put away (Escape, Cancel, Save) gives the focus to the row's button: "Add Key…",
    // or "Replace…" once a key is kept. A button that hides while it has the focus (the key was
    // saved or removed meanwhile) hands it to the one shown in its place. Escape there closes the
    // window again.
    onOpenChanged: {
        field.text = ""
        if (open)
            Qt.callLater(() => field.forceActiveFocus())
        else
            Qt.callLater(() => { if (row.focusFellBack()) row.focusButton() })
    }
    // Whether the focus is nowhere, still on the put-away field or its buttons, on a button of the
    // row that hid while it had the focus, or fell back to a scope around the row.
    function focusFellBack() {
        const focus = row.Window.activeFocusItem
        return !focus || focus === field || focus === cancel || focus === save || Panels.inside(row, focus)
            || ((focus === addButton || focus === replaceButton || focus === removeButton) && !focus.visible)
    }
    function focusButton() {
        const button = row.facts.hasKey === true ? replaceButton : addButton
        if (button.visible)
            button.forceActiveFocus(Qt.OtherFocusReason)
    }
    // The row's button that had the focus last; when it hides and the focus falls back to a
    // scope around the row, the button shown in its place takes it.
    property Item lastButton: null
    onFactsChanged: Qt.callLater(() => {
        if (row.lastButton && !row.lastButton.visible && !row.open && row.focusFellBack())
            row.focusButton()
    })
    Component.onCompleted: if (open) Qt.callLater(() => field.forceActiveFocus())

    Rectangle {
        visible: row.separated
        x: 12
        width: row.width - 24
        height: 1
        color: Theme.hairline
    }

    Column {
        id: body
        x: 12
        y: (row.separated ? 1 : 0) + 8
        width: row.width - 24
        spacing: 10

        // The header line.
        Item {
            width: parent.width
            height: Math.max(titles.implicitHeight, buttons.implicitHeight)
            Column {
                id: titles
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (buttons.visible ? buttons.width + 12 : 0)
                spacing: 2
                Row {
                    spacing: 6
                    RoleText {
                        role: TextRole.body
                        text: row.facts.name || ""
                    }
                    CountBadge {
                        objectName: "inUse"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.facts.inUse === true
                        text: "In use"
                    }
                }
                KeyStatusLine { facts: row.facts }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.open
                spacing: 6
                SecondaryButton {
                    id: addButton
                    objectName: "addKey"
                    visible: row.facts.hasKey !== true
                    onActiveFocusChanged: if (activeFocus) row.lastButton = addButton
                    text: "Add Key\u2026"
                    buttonHeight: 26
                    fontSize: 12
                    onClicked: row.pane.editing = row.provider
                }
                SecondaryButton {
                    id: replaceButton
                    objectName: "replaceKey"
                    visible: row.facts.hasKey === true
                    onActiveFocusChanged: if (activeFocus) row.lastButton = replaceButton
                    text: "Replace\u2026"
                    buttonHeight: 26
                    fontSize: 12
                    onClicked: row.pane.editing = row.provider
                }
                SecondaryButton {
                    id: removeButton
                    objectName: "removeKey"
                    onActiveFocusChanged: if (activeFocus) row.lastButton = removeButton
                    visible: row.facts.hasKey === true
                    text: "Remove"
                    buttonHeight: 26
                    fontSize: 12
                    onClicked: removal.open()
                }
            }
        }

        // The key field block.
        Column {
            visible: row.open
            width: parent.width
            spacing: 6
            Row {
                width: parent.width
                spacing: 6
                TextField {
                    id: field
                    objectName: "keyField"
                    width: parent.width - cancel.width - save.width - 12
                    height: 26
                    echoMode: TextInput.Password
                    leftPadding: 9
                    rightPadding: 9
                    topPadding: 0
                    bottomPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    font: Theme.font(TextRole.body)
                    color: Theme.textPrimary
                    placeholderText: row.facts.prompt || ""
                    placeholderTextColor: Theme.textQuaternary
                    Accessible.name: row.facts.fieldName || ""
                    background: Rectangle {
                        radius: 7
                        color: Theme.field
                        border.width: 1
                        border.color: Theme.ring
                    }
                    onAccepted: row.pane.saveKey(row.provider, text)
                    Keys.onEscapePressed: row.pane.cancelKey(row.provider)
                }
                SecondaryButton {
                    id: cancel
                    objectName: "cancelKey"
                    text: "Cancel"
                    buttonHeight: 26
                    fontSize: 12
                    onClicked: row.pane.cancelKey(row.provider)
                }
                SecondaryButton {
                    id: save
                    objectName: "saveKey"
                    text: "Save"
                    primary: true
                    enabled: row.pane.canSave(field.text)
                    buttonHeight: 26
                    fontSize: 12
                    onClicked: row.pane.saveKey(row.provider, field.text)
                }
            }
            KeyPageLink {
                visible: (row.facts.link || "") !== ""
                link: row.facts.link || ""
                links: row.links
            }
        }

        // The failure note under a closed row.
        TextEdit {
            objectName: "failureNote"
            visible: !row.open && (row.facts.note || "") !== ""
            width: parent.width
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WordWrap
            font: Theme.font(TextRole.small)
            color: Theme.failText
            selectionColor: Theme.blue
            text: row.facts.note || ""
        }
    }

    KeyRemovalDialog {
        id: removal
        title: row.facts.removalTitle || ""
        message: row.facts.removalMessage || ""
        onConfirmed: row.pane.removeKey(row.provider)
    }
}
