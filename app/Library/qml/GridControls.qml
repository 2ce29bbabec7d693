import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Library

// The floating Arrange controls at the grid page's bottom-trailing corner: a round button that
// grows into the Arrange panel (upwards and leftwards) and shrinks back. Not made at all until
// a page first shows them; afterwards hidden by fading, keeping their state. While a filter hides
// icons of the page, a capsule beside the button says how many show, with a way to clear it.
Item {
    id: controls
    required property QtObject model

    objectName: "gridControls"
    implicitWidth: 36
    implicitHeight: 36

    ArrangeControls {
        id: arrange
        objectName: "arrangeState"
        project: controls.model
    }
    readonly property alias arrange: arrange

    Loader {
        id: body
        anchors.fill: parent
        active: arrange.built
        opacity: arrange.shown ? 1 : 0
        enabled: arrange.shown
        Accessible.ignored: !arrange.shown
        Behavior on opacity {
            NumberAnimation { duration: Motion.duration(0.15); easing: Motion.easeOut() }
        }
        sourceComponent: Item {
            id: glass
            // 0 for the button, 1 for the panel; the morph runs on the spring's curve.
            property real progress: arrange.open ? 1 : 0
            Behavior on progress {
                enabled: arrange.shown
                NumberAnimation {
                    duration: Motion.springDuration(0.28, 0.88)
                    easing: Motion.spring(0.28, 0.88)
                }
            }

            Connections {
                target: arrange
                function onOpenChanged() {
                    if (arrange.open) {
                        closing.stop()
                        panel.open()
                    } else if (!arrange.shown) {
                        panel.close()
                    } else {
                        closing.restart()
                    }
                }
            }
            Timer {
                id: closing
                interval: Motion.springDuration(0.28, 0.88)
                onTriggered: {
                    if (!arrange.open) {
                        panel.close()
                        arrange.closeFinished()
                    }
                }
            }

            Panel {
                anchors.fill: parent
                cornerRadius: 18
                opacity: 1 - glass.progress
            }
            GlassSegmentButton {
                id: button
                objectName: "arrangeButton"
                anchors.fill: parent
                frameWidth: 36
                frameHeight: 36
                symbol: "slider.horizontal.3"
                symbolSize: 13
                opacity: 1 - glass.progress
                enabled: !arrange.open
                Accessible.name: "Arrange"
                onClicked: arrange.openPanel()
                Rectangle {
                    objectName: "filterDot"
                    visible: arrange.filterActive
                    // Its top-trailing corner on the symbol's, 5 right and 4 up.
                    x: parent.width / 2 + 13 / 2 + 5 - width
                    y: parent.height / 2 - 13 / 2 - 4
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.blue
                }
                HelpTip {
                    visible: button.hovered
                    text: "Arrange"
                }
            }

            Popup {
                id: panel
                readonly property real fullHeight: (content.item ? content.item.implicitHeight : 0) + 28
                width: 36 + (340 - 36) * glass.progress
                height: 36 + (fullHeight - 36) * glass.progress
                x: glass.width - width
                y: glass.height - height
                padding: 0
                modal: false
                focus: true
                closePolicy: Popup.NoAutoClose
                background: Panel {
                    objectName: "arrangePanel"
                    cornerRadius: 18 + 4 * glass.progress
                }
                contentItem: Item {
                    clip: true
                    focus: true
                    Keys.onEscapePressed: arrange.close()
                    Loader {
                        // A fresh panel content for every container identity.
                        id: content
                        x: parent.width - 340 + 14
                        y: parent.height - panel.fullHeight + 14
                        width: 312
                        active: panel.visible
                        opacity: glass.progress
                        sourceComponent: ArrangePanel {
                            arrange: controls.arrange
                            project: controls.model
                        }
                    }
                }
            }
        }
    }

    // The filter carries over from page to page: say so while it hides icons here.
    Panel {
        id: filterNote
        objectName: "filterNote"
        cornerRadius: 18
        visible: arrange.shown && arrange.filterNote.length > 0 && !arrange.open
        anchors.right: parent.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 36
        leftPadding: 14
        rightPadding: 7
        topPadding: 0
        bottomPadding: 0
        contentItem: Row {
            spacing: 10
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "slider.horizontal.3"
                size: 13
                color: Theme.blue
            }
            RoleText {
                objectName: "filterNoteText"
                anchors.verticalCenter: parent.verticalCenter
                role: TextRole.small
                color: Theme.textPrimary
                text: arrange.filterNote
            }
            SecondaryButton {
                objectName: "clearFilterNote"
                anchors.verticalCenter: parent.verticalCenter
                text: "Clear Filters"
                buttonHeight: 22
                fontSize: 12
                onClicked: arrange.clearFilter()
            }
        }
    }
}
