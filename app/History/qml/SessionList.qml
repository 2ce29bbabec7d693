import QtQuick
import Korvanta.Look
import Korvanta.History

// The project's chats working now and its past sessions by day, for the chat pane to show on
// demand. Once built it stays built: hidden (`shown` false) it keeps what it showed, reads
// nothing and takes no clicks, and shown again it starts at the top.
Item {
    id: sessionList
    // The window's ProjectModel.
    property QtObject project
    property bool shown: true
    readonly property alias model: sessions

    opacity: shown ? 1 : 0
    enabled: shown
    Accessible.role: Accessible.List
    Accessible.name: "Sessions"

    SessionListModel {
        id: sessions
        project: sessionList.project
        shown: sessionList.shown
        onScrollToTop: view.positionViewAtBeginning()
    }

    // Until the history has published once (the agents' own listings may take seconds), a line
    // that says so; a quick read shows nothing.
    RoleText {
        id: loadingLine
        objectName: "loadingSessions"
        property bool due: false
        visible: !sessions.loaded && due
        anchors.centerIn: parent
        role: TextRole.small
        color: Theme.textTertiary
        text: "Loading sessions\u2026"
        Timer {
            interval: 400
            running: !sessions.loaded && sessionList.shown
            onTriggered: loadingLine.due = true
        }
    }

    // No running chat and no past session, once the history has loaded.
    Column {
        objectName: "emptySessions"
        visible: sessions.loaded && sessions.empty
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 4
        RoleText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: TextRole.small
            color: Theme.textTertiary
            text: "No sessions yet"
        }
        RoleText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: TextRole.small
            color: Theme.textQuaternary
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: "Chats you start in a set or on an icon show here. Pick a set to start one."
        }
    }

    ListView {
        id: view
        objectName: "sessionRows"
        visible: !sessions.empty
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: sessions
        displaced: Transition {
            NumberAnimation { properties: "y"; duration: Motion.springDuration(0.2, 0.85); easing: Motion.spring(0.2, 0.85) }
        }
        delegate: Loader {
            id: slot
            required property int index
            required property string kind
            required property var model
            width: ListView.view.width
            sourceComponent: kind === "section" ? sectionRow : kind === "running" ? runningRow : pastRow

            Component {
                id: sectionRow
                SessionSection {
                    width: slot.width
                    title: slot.model.title
                    count: slot.model.count
                    topPadding: slot.model.topPadding
                }
            }
            Component {
                id: runningRow
                RunningChatRow {
                    width: slot.width
                    list: sessions
                    shown: sessionList.shown
                    index: slot.index
                    rowKey: slot.model.key
                    iconChat: slot.model.iconChat
                    setColor: slot.model.setColor
                    chatTitle: slot.model.chatTitle
                    asking: slot.model.asking
                    status: slot.model.status
                    since: slot.model.since
                    lastPrompt: slot.model.lastPrompt
                    help: slot.model.help
                }
            }
            Component {
                id: pastRow
                PastSessionRow {
                    width: slot.width
                    list: sessions
                    shown: sessionList.shown
                    index: slot.index
                    iconChat: slot.model.iconChat
                    setColor: slot.model.setColor
                    chatTitle: slot.model.chatTitle
                    gone: slot.model.gone
                    sessionTitle: slot.model.sessionTitle
                    goneLine: slot.model.goneLine
                    timeLine: slot.model.timeLine
                    help: slot.model.help
                }
            }
        }
    }
}
