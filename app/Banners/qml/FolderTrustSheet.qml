import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Korvanta.Look

// The question about a project folder's own agent settings: a modal panel, 560 wide, over the
// main window while the folder trust model asks. Which files the folder holds and what in them
// would run, then "Trust This Folder" and "Don't Use Its Settings", the default: Return and
// Escape decline, and the sheet opens with the focus on it. One modal panel at a time: it waits
// while another is up. The list scrolls when the window is too short for it.
Popup {
    id: sheet
    // The folder trust model (FolderTrust).
    property QtObject trust: null
    readonly property bool wanted: trust !== null && trust.asking === true

    parent: T.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round(Math.max(24, (parent.height - height) / 2))
    width: 560
    height: Math.min(implicitHeight, parent.height - 48)
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    palette.window: Theme.elevated
    palette.windowText: Theme.textPrimary
    palette.text: Theme.textPrimary
    palette.button: Theme.fill
    palette.buttonText: Theme.textButton
    palette.highlight: Theme.blue
    font: Theme.font(TextRole.body)

    function present() { Panels.whenFree(sheet, () => { if (sheet.wanted) sheet.open() }) }
    onWantedChanged: wanted ? present() : close()
    Component.onCompleted: if (wanted) present()
    // Escape, or anything else that closes the sheet while it asks, declines; a question about
    // another folder waiting behind it comes up next.
    onClosed: {
        if (wanted) {
            trust.decline()
            if (wanted)
                present()
        }
    }
    onOpened: declineButton.forceActiveFocus(Qt.OtherFocusReason)
    // The next question (another folder) keeps the sheet up and the focus on the default.
    Connections {
        target: sheet.trust
        function onQuestionChanged() { if (sheet.opened && sheet.wanted) declineButton.forceActiveFocus(Qt.OtherFocusReason) }
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
    background: Panel { cornerRadius: 12 }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: sheet.trust.decline()
    }

    contentItem: ColumnLayout {
        spacing: 0

        RoleText {
            objectName: "trustTitle"
            Layout.fillWidth: true
            role: TextRole.title
            text: sheet.trust ? sheet.trust.title : ""
        }
        RoleText {
            objectName: "trustSummary"
            Layout.fillWidth: true
            Layout.topMargin: 6
            role: TextRole.small
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: sheet.trust ? sheet.trust.summary : ""
        }
        RoleText {
            objectName: "trustChanged"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: text.length > 0
            role: TextRole.small
            color: Theme.amber
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: sheet.trust ? sheet.trust.changed : ""
        }

        Flickable {
            id: scroller
            objectName: "trustFiles"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 14
            Layout.preferredHeight: list.implicitHeight
            Layout.minimumHeight: Math.min(list.implicitHeight, 120)
            contentWidth: width
            contentHeight: list.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

            Rectangle {
                width: scroller.width
                height: list.implicitHeight
                radius: 12
                color: Theme.fill
                border.width: 1
                border.color: Theme.ring
            }
            Column {
                id: list
                width: scroller.width
                Repeater {
                    model: sheet.trust ? sheet.trust.files : []
                    Column {
                        id: entry
                        required property int index
                        required property var modelData
                        objectName: "trustFile"
                        width: list.width
                        Rectangle {
                            visible: entry.index > 0
                            width: parent.width
                            height: 1
                            color: Theme.hairline
                        }
                        Column {
                            x: 14
                            width: parent.width - 28
                            topPadding: 10
                            bottomPadding: 10
                            spacing: 4
                            RoleText {
                                width: parent.width
                                role: TextRole.bodyMedium
                                text: entry.modelData.agent + " · " + entry.modelData.shown
                                elide: Text.ElideMiddle
                            }
                            Repeater {
                                model: entry.modelData.runs
                                Column {
                                    required property var modelData
                                    width: parent.width
                                    spacing: 1
                                    RoleText {
                                        width: parent.width
                                        role: TextRole.small
                                        color: Theme.textSecondary
                                        wrapMode: Text.WordWrap
                                        elide: Text.ElideNone
                                        text: modelData.when
                                    }
                                    Text {
                                        objectName: "trustCommand"
                                        width: parent.width
                                        visible: text.length > 0
                                        font: Theme.monoFont(12, Font.Normal)
                                        color: Theme.textPrimary
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WrapAnywhere
                                        maximumLineCount: 4
                                        elide: Text.ElideRight
                                        text: modelData.command
                                    }
                                }
                            }
                            RoleText {
                                width: parent.width
                                visible: text.length > 0
                                role: TextRole.small
                                color: Theme.textTertiary
                                wrapMode: Text.WordWrap
                                elide: Text.ElideNone
                                text: entry.modelData.sets
                            }
                            RoleText {
                                width: parent.width
                                visible: text.length > 0
                                role: TextRole.small
                                color: Theme.amber
                                wrapMode: Text.WordWrap
                                elide: Text.ElideNone
                                text: entry.modelData.problem
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 8
            SecondaryButton {
                objectName: "trustFolder"
                buttonHeight: 28
                fontSize: 12
                text: "Trust This Folder"
                onClicked: sheet.trust.trust()
            }
            Item { Layout.fillWidth: true }
            SecondaryButton {
                id: declineButton
                objectName: "declineSettings"
                primary: true
                buttonHeight: 28
                fontSize: 12
                text: "Don't Use Its Settings"
                onClicked: sheet.trust.decline()
            }
        }
    }
}
