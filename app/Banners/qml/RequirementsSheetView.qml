import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Korvanta.Look
import Korvanta.Banners

// The requirements sheet: a modal panel, 520 wide, over the main window while the requirements
// model shows it. Its title and summary, the five requirements with their states and fixes,
// and "Check Again" and "Done" (Return). Escape and "Done" close it; closing writes back to the
// model. It opens with the focus on "Done", its default, whoever opened it. The list scrolls when
// the window is too short for it.
Popup {
    id: sheet
    // The requirements model.
    property QtObject requirements: null
    readonly property QtObject sheetModel: content
    readonly property bool wanted: requirements !== null && requirements.shown === true
    // The settings window should open on its Image Model page.
    signal imageSettingsRequested()

    parent: T.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round(Math.max(24, (parent.height - height) / 2))
    width: 520
    height: Math.min(implicitHeight, parent.height - 48)
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    palette.window: Theme.elevated
    palette.windowText: Theme.textPrimary
    palette.text: Theme.textPrimary
    palette.base: Theme.field
    palette.button: Theme.fill
    palette.buttonText: Theme.textButton
    palette.highlight: Theme.blue
    font: Theme.font(TextRole.body)

    // One modal panel at a time: the sheet waits while another is up (the folder chooser).
    function present() { Panels.whenFree(sheet, () => { if (sheet.wanted) sheet.open() }) }
    onWantedChanged: wanted ? present() : close()
    Component.onCompleted: if (wanted) present()
    onClosed: if (requirements !== null && requirements.shown) content.done()
    onOpened: doneButton.forceActiveFocus(Qt.OtherFocusReason)

    RequirementsSheet {
        id: content
        model: sheet.requirements
        onImageSettingsRequested: sheet.imageSettingsRequested()
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
    background: Panel { cornerRadius: 12 }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: content.done()
    }

    contentItem: ColumnLayout {
        spacing: 0

        RoleText {
            objectName: "sheetTitle"
            Layout.fillWidth: true
            role: TextRole.title
            text: "What Korvanta needs"
        }
        RoleText {
            objectName: "sheetSummary"
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 14
            role: TextRole.small
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: content.summary
        }

        Flickable {
            id: scroller
            objectName: "requirementList"
            Layout.fillWidth: true
            Layout.fillHeight: true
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
                    model: content.rows
                    Column {
                        id: entry
                        required property int index
                        required property var model
                        width: list.width
                        Rectangle {
                            visible: entry.index > 0
                            width: parent.width
                            height: 1
                            color: Theme.hairline
                        }
                        RequirementRow {
                            objectName: "requirementRow"
                            width: parent.width
                            index: entry.index
                            requirement: entry.model.requirement
                            title: entry.model.title
                            purpose: entry.model.purpose
                            label: entry.model.label
                            detail: entry.model.detail
                            glyph: entry.model.glyph
                            glyphColor: entry.model.glyphColor
                            badgeText: entry.model.badgeText
                            badgeFill: entry.model.badgeFill
                            badgeFillOpacity: entry.model.badgeFillOpacity
                            commands: entry.model.commands
                            buttons: entry.model.buttons
                            onFixPressed: (fix) => content.pressFix(entry.index, fix)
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
                objectName: "checkAgain"
                buttonHeight: 28
                fontSize: 12
                text: "Check Again"
                busy: content.checking
                enabled: !content.checking
                onClicked: content.checkAgain()
            }
            Item { Layout.fillWidth: true }
            SecondaryButton {
                id: doneButton
                objectName: "done"
                primary: true
                buttonHeight: 28
                fontSize: 12
                text: "Done"
                onClicked: content.done()
            }
        }
    }
}
