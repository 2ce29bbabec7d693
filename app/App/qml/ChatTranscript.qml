import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Chat
import Korvanta.Rows

// One chat's transcript: its rows newest at the foot, held at the end while rows arrive or grow
// unless the user scrolled away. A transcript that is not the shown one stays built, invisible
// and without hits, so coming back to it is instant.
ListView {
    id: list
    required property QtObject agent
    required property bool active

    opacity: active ? 1 : 0
    enabled: active
    visible: opacity > 0
    Accessible.ignored: !active

    clip: true
    topMargin: 16
    bottomMargin: 16
    leftMargin: 16
    rightMargin: 16
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false
    model: agent.rowModel
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    delegate: TranscriptRow {
        width: ListView.view.width - 32
        chat: list.agent
        rows: list.agent.rowModel
    }

    TranscriptFollow {
        id: follow
        view: list
    }

    Connections {
        target: list.agent
        function onSendsChanged() { follow.jump() }
    }
    onActiveChanged: if (active) follow.jump()
}
