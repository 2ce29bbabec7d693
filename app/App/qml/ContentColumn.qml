import QtQuick
import Korvanta.Look
import Korvanta.Library

// The middle column: the grid page of the route (kept under the detail view while an icon is
// shown, faded out and deaf to input), the detail view above it, and the notice, the grid
// controls and the chat pill floating over its lower edge.
Rectangle {
    id: column
    required property QtObject model
    required property QtObject screen
    required property QtObject commands

    color: Theme.canvasShade

    // The grid layer. The loader keeps its page while the grid route stays the same, so the
    // page keeps its place (and its scroll position) under the detail view.
    Loader {
        id: gridLayer
        objectName: "gridLayer"
        anchors.fill: parent
        readonly property string pageKind: column.screen.gridKind
        readonly property string pageSet: column.screen.gridSet
        readonly property bool inFront: column.screen.gridInFront
        active: pageKind.length > 0
        sourceComponent: pageKind === "archived" ? archivePage : gridPage
        // A set's page, the library and the favourites: one grid page each.
        Component {
            id: gridPage
            SetGridPage {
                kind: gridLayer.pageKind
                setID: gridLayer.pageSet
                model: column.model
                underIcon: !gridLayer.inFront
                flying: column.screen.flying
            }
        }
        Component {
            id: archivePage
            ArchivedView {
                kind: gridLayer.pageKind
                model: column.model
                underIcon: !gridLayer.inFront
                flying: column.screen.flying
            }
        }
        opacity: inFront ? 1 : 0
        enabled: inFront
        Accessible.ignored: !inFront
        // Only a flight fades the grid, on the flight's own curve.
        readonly property var fade: detail.carousel.flight.gridFade()
        Behavior on opacity {
            enabled: column.screen.flying
            NumberAnimation { duration: gridLayer.fade.duration; easing: gridLayer.fade.easing }
        }
    }

    // The icon detail view: always there, drawn and taking input only while an icon is on
    // screen. The keyboard goes from the grid to it with an icon opened from the keys, and back.
    IconDetailView {
        id: detail
        objectName: "detailView"
        anchors.fill: parent
        model: column.model
        screen: column.screen
        onKeyboardLeft: if (gridLayer.item) gridLayer.item.takeKeyboard()
    }
    Connections {
        target: gridLayer.item
        function onKeyboardLeft() { detail.takeKeyboard() }
    }

    NoticeOverlay {
        objectName: "noticeOverlay"
        anchors.fill: parent
        notice: column.model ? column.model.notice : ""
    }

    // The grid controls float at the bottom-trailing corner, clear of the chat pill.
    GridControls {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 60
        model: column.model
    }

    ChatPillSlot {
        objectName: "chatPillSlot"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 16
        model: column.model
        screen: column.screen
    }
}
