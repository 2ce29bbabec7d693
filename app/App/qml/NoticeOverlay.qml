import QtQuick
import Korvanta.Look

// The project's notice over the bottom of the content column: at most three lines, at most
// 520 wide, centred in the column less its rightmost 140, 16 up from the bottom.
Item {
    id: overlay
    property string notice

    // The text on screen stays while the panel fades out.
    property string shownText: notice

    onNoticeChanged: if (notice.length > 0) shownText = notice

    Item {
        anchors.fill: parent
        anchors.rightMargin: 140

        Panel {
            id: panel
            objectName: "noticePanel"
            cornerRadius: 12
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            width: Math.min(520, label.implicitWidth + 28, parent.width)
            opacity: overlay.notice.length > 0 ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: Motion.duration(0.15); easing: Motion.easeOut() } }
            topPadding: 8
            bottomPadding: 8
            leftPadding: 14
            rightPadding: 14
            contentItem: RoleText {
                id: label
                objectName: "noticeText"
                role: TextRole.small
                color: Theme.textPrimary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: overlay.shownText
            }
        }
    }
}
