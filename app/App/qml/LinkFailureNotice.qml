import QtQuick
import QtQuick.Layouts
import Korvanta.Look

// The notice of a link the desktop did not open (no browser or mail program took it), or of a
// file or folder no file manager showed: the address or path to copy, on the window whose it
// was, `bottomInset` above its bottom edge (clear of the controls along the bottom), until closed
// or replaced by the next one. Never silent. It takes the keyboard's focus on its "Copy" when it
// shows; its close button is the next Tab stop, and Escape closes it too. Once it closes, the
// focus goes back to where it was (the button that opened the link, or, for a menu's entry, where
// the menu gave the focus back).
Item {
    id: notice
    // The application's link notice; nothing shows without one.
    property QtObject links: null
    // The window this notice belongs to, as the link notice names it.
    property string windowName: "main"
    property real bottomInset: 16
    readonly property bool shown: links !== null && links.address.length > 0 && links.window === windowName

    anchors.fill: parent
    z: 1000

    // Where the focus was when the notice took it.
    property Item focusBefore: null
    onShownChanged: {
        const focus = notice.Window.activeFocusItem
        if (shown) {
            if (!Panels.inside(focus, panel))
                notice.focusBefore = focus
            // Once it is laid out and visible.
            Qt.callLater(() => { if (notice.shown) address.takeFocus() })
            return
        }
        // Where the focus was: a menu entry's menu has closed since, and gives it on.
        const before = Panels.returnTarget(notice, notice.focusBefore)
        notice.focusBefore = null
        if (before && before.visible && before.enabled
                && (!focus || focus === notice.Window.contentItem || Panels.inside(focus, panel)))
            before.forceActiveFocus(Qt.OtherFocusReason)
    }

    Panel {
        id: panel
        objectName: "linkNotice"
        cornerRadius: 12
        visible: notice.shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: notice.bottomInset
        width: Math.min(480, notice.width - 32)
        topPadding: 10
        bottomPadding: 10
        leftPadding: 14
        rightPadding: 8
        Keys.onEscapePressed: notice.links.dismiss()

        contentItem: RowLayout {
            spacing: 10
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: "exclamationmark.circle.fill"
                size: 16
                color: Theme.amber
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                RoleText {
                    objectName: "linkNoticeText"
                    Layout.fillWidth: true
                    role: TextRole.small
                    color: Theme.textPrimary
                    wrapMode: Text.WordWrap
                    elide: Text.ElideNone
                    text: notice.links !== null ? notice.links.message : ""
                }
                CommandField {
                    id: address
                    objectName: "linkNoticeAddress"
                    Layout.fillWidth: true
                    command: notice.links !== null ? notice.links.address : ""
                }
            }
            GlyphButton {
                id: close
                objectName: "linkNoticeClose"
                Layout.alignment: Qt.AlignTop
                frameWidth: 20
                frameHeight: 20
                symbol: "xmark"
                symbolSize: 10
                foreground: Theme.textSecondary
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Close"
                onClicked: notice.links.dismiss()
            }
        }
    }
}
