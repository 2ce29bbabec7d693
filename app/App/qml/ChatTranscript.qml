import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Chat
import Korvanta.Rows
import Korvanta.Pane

// One chat's transcript: its rows newest at the foot, held at the end while rows arrive or grow
// unless the user scrolled away. A transcript that is not the shown one stays built, invisible
// and without hits, so coming back to it is instant; it keeps what it showed and hears nothing
// of its chat until it is shown again. While the turn waits for the user's answer on a card and
// the view is scrolled away from the end, a pill at the foot leads back down to it.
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
    // The last `visibleLimit` rows of the chat; "Show earlier" raises the limit by 300.
    // At quit the chat goes before its view: nothing here reads a chat that is gone.
    model: TranscriptHold {
        id: held
        source: list.agent ? list.agent.rowModel : null
        limit: list.agent ? list.agent.visibleLimit : 0
        active: list.active
    }
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    delegate: TranscriptRow {
        width: ListView.view.width - 32
        gap: model.gap
        chat: list.agent
        rows: list.agent ? list.agent.rowModel : null
    }

    header: Item {
        width: list.width - 32
        height: held.hidden > 0 ? earlier.height + 12 : 0
        visible: held.hidden > 0
        SecondaryButton {
            id: earlier
            objectName: "showEarlier"
            width: parent.width
            buttonHeight: 24
            fontSize: 11.5
            text: "Show earlier"
            // The rows that come in above leave the first shown row where it stands.
            onClicked: follow.keepingFirstShown(() => list.agent.visibleLimit = list.agent.visibleLimit + 300)
        }
    }

    ChatStates {
        id: chatStates
        session: list.agent
        live: list.active
    }

    // Under the rows: a spinner while the history is read, else the empty chat's lines; then
    // the working line while the agent works.
    footer: Column {
        width: list.width - 32
        topPadding: list.count > 0 ? 12 : 0
        spacing: 0
        ActivityIndicator {
            objectName: "historySpinner"
            visible: chatStates.loading
            anchors.horizontalCenter: parent.horizontalCenter
            size: 16
        }
        Column {
            objectName: "emptyChat"
            visible: chatStates.empty
            width: parent.width
            topPadding: 8
            spacing: 6
            RoleText {
                width: parent.width
                role: TextRole.small
                color: Theme.textTertiary
                wrapMode: Text.Wrap
                text: chatStates.emptyLine
            }
            RoleText {
                width: parent.width
                role: TextRole.small
                color: Theme.textQuaternary
                wrapMode: Text.Wrap
                text: chatStates.emptyHint
            }
        }
        Row {
            objectName: "workingLine"
            visible: chatStates.working
            topPadding: 2
            bottomPadding: 2
            spacing: 8
            ActivityIndicator {
                anchors.verticalCenter: parent.verticalCenter
                size: 10
                color: Theme.textTertiary
            }
            RoleText {
                anchors.verticalCenter: parent.verticalCenter
                role: TextRole.small
                color: Theme.textTertiary
                text: "Working"
            }
        }
    }

    TranscriptFollow {
        id: follow
        view: list
    }

    Connections {
        target: list.agent
        enabled: list.active
        function onSendsChanged() { follow.jump() }
        // A turn ended, a card was answered or the conversation was reset.
        function onRevisionChanged() { follow.check() }
    }
    // Shown again: every tool line folded, at the end.
    onActiveChanged: {
        if (active && list.agent) {
            list.agent.rowModel.collapseAll()
            follow.jump()
        }
    }

    // Far up a long turn while the agent waits on a card: one click back down to it.
    SecondaryButton {
        objectName: "toWaitingCard"
        parent: list
        visible: list.active && list.agent !== null && list.agent.asking === true && !follow.following
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        primary: true
        buttonHeight: 26
        fontSize: 12
        text: "Waiting for your answer \u2193"
        Accessible.name: "Go down to the question waiting for your answer"
        onClicked: follow.jump()
    }
}
