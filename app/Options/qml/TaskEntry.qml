import QtQuick
import Korvanta.Look

// One task of the card: its marker (running dot, a cross when it failed, a square when it
// ended otherwise), its title and, while it runs, its latest activity; then its running time
// or the word for how it ended.
Item {
    id: row
    required property string phase
    required property string title
    required property string activity
    required property string trailing
    required property string tone
    readonly property bool running: phase === "running"

    implicitHeight: Math.max(texts.implicitHeight, 15)
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ", " + trailing

    Item {
        id: marker
        y: 3
        width: 9
        height: 9
        Accessible.ignored: true
        RunningDot {
            visible: row.running
            anchors.centerIn: parent
            size: 7
        }
        Symbol {
            visible: row.phase === "failed"
            anchors.centerIn: parent
            name: "xmark"
            size: 8
            color: Theme.failText
        }
        Symbol {
            visible: row.phase === "completed" || row.phase === "stopped"
            anchors.centerIn: parent
            name: "stop.fill"
            size: 7
            color: Theme.textQuaternary
        }
    }

    Column {
        id: texts
        anchors.left: marker.right
        anchors.leftMargin: 8
        anchors.right: trailing.left
        anchors.rightMargin: 8
        spacing: 2
        Accessible.ignored: true
        RoleText {
            id: titleText
            width: parent.width
            role: TextRole.small
            color: Theme.textPrimary
            maximumLineCount: 1
            text: row.title
        }
        RoleText {
            visible: row.running && row.activity.length > 0
            width: parent.width
            role: TextRole.small
            color: Theme.textTertiary
            maximumLineCount: 1
            text: row.activity
        }
    }

    Text {
        id: trailing
        anchors.right: parent.right
        // On the title's baseline: the digits' font sits differently from the title's. (The
        // title lies inside the column, out of reach of anchors.)
        y: texts.y + titleText.y + titleText.baselineOffset - baselineOffset
        font: Theme.digitFont(TextRole.small)
        textFormat: Text.PlainText
        Accessible.ignored: true
        color: row.tone === "fail" ? Theme.failText : Theme.textQuaternary
        text: row.trailing
    }
}
