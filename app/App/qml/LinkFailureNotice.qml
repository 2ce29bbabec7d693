import QtQuick
import QtQuick.Layouts
import Korvanta.Look

// The notice of a link the desktop did not open (no browser or mail program took it), or of a
// file or folder no file manager showed: the address or path to copy, on the window whose it
// was, 16 above its bottom edge, until closed or replaced by the next one. Never silent.
Item {
    id: notice
    // The application's link notice; nothing shows without one.
    property QtObject links: null
    // The window this notice belongs to, as the link notice names it.
    property string windowName: "main"
    readonly property bool shown: links !== null && links.address.length > 0 && links.window === windowName

    anchors.fill: parent
    z: 1000

    Panel {
        id: panel
        objectName: "linkNotice"
        cornerRadius: 12
        visible: notice.shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(480, notice.width - 32)
        topPadding: 10
        bottomPadding: 10
        leftPadding: 14
        rightPadding: 8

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
                Accessible.name: "Close"
                onClicked: notice.links.dismiss()
            }
        }
    }
}
