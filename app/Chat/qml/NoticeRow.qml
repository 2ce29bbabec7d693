import QtQuick
import Korvanta.Look

// A notice of the chat or the agent, with an optional second line of at most three lines.
Column {
    id: notice
    required property string text
    required property string detail
    property var chat: null

    spacing: 2

    RoleText {
        width: notice.width
        role: TextRole.small
        color: Theme.textTertiary
        text: notice.text
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    ReadOnlyText {
        id: detailText
        visible: notice.detail.length > 0
        width: notice.width
        chat: notice.chat
        font: Theme.font(TextRole.small)
        color: Theme.textQuaternary
        text: notice.detail
        // At most three lines: the box clips after the third.
        height: Math.min(implicitHeight, 3 * fontMetrics.lineSpacing + 1)
        clip: true

        FontMetrics {
            id: fontMetrics
            font: detailText.font
        }
    }
}
