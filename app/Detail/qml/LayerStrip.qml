import QtQuick
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Detail

// The layers of the build in front, bound to the carousel: a row of 40-point tiles with their
// names under them on a rounded plate. It comes in (opacity and an 8-point rise) when the
// carousel rests on a build with layers and leaves the same way; its opacity follows the scroll
// position and it takes clicks only while mostly there. A tile opens the lightbox at its layer.
Item {
    id: strip
    required property QtObject bound
    required property QtObject images
    required property bool reduceMotion

    readonly property var look: bound.motion(bound.shown)
    property real presence: bound.shown ? 1 : 0
    Behavior on presence {
        NumberAnimation { duration: strip.look.duration; easing: strip.look.easing }
    }

    objectName: "layerStrip"
    width: plate.width
    height: plate.height
    visible: presence > 0
    opacity: presence * bound.opacity
    enabled: bound.shown && bound.clickable
    transform: Translate { y: strip.reduceMotion ? 0 : 8 * (1 - strip.presence) }
    Accessible.role: Accessible.Grouping
    Accessible.name: "Layers"
    Accessible.ignored: !bound.shown

    Rectangle {
        id: plate
        width: row.implicitWidth + 24
        height: Math.max(row.implicitHeight, 0) + 16
        radius: 14
        color: Theme.fill
        border.width: 1
        border.color: Theme.ring

        Row {
            id: row
            x: 12
            y: 8
            spacing: 12
            Repeater {
                model: strip.bound.tiles
                delegate: T.AbstractButton {
                    id: button
                    required property int index
                    required property string name
                    required property var image
                    required property string help
                    required property string accessibleName

                    objectName: "layerTile-" + index
                    implicitWidth: Math.max(40, caption.width)
                    implicitHeight: column.implicitHeight
                    hoverEnabled: true
                    // A click leaves the keys with the detail view; Tab still reaches the tile.
                    focusPolicy: Qt.TabFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: accessibleName
                    Accessible.description: help
                    onClicked: strip.bound.open(index)

                    contentItem: Column {
                        id: column
                        spacing: 6
                        scale: button.pressed ? 0.96 : 1
                        Behavior on scale {
                            NumberAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() }
                        }
                        LayerTile {
                            anchors.horizontalCenter: parent.horizontalCenter
                            images: strip.images
                            request: button.image
                            side: 40
                            radius: 8
                        }
                        RoleText {
                            id: caption
                            anchors.horizontalCenter: parent.horizontalCenter
                            role: TextRole.caption
                            color: Theme.textTertiary
                            text: button.name
                            maximumLineCount: 1
                            wrapMode: Text.NoWrap
                            elide: Text.ElideMiddle
                            width: Math.min(implicitWidth, 52)
                        }
                    }
                    background: Rectangle {
                        color: "transparent"
                        radius: 6
                        border.width: button.visualFocus ? 1 : 0
                        border.color: Theme.blue
                    }

                    HelpTip {
                        visible: button.hovered
                        text: button.help
                    }
                }
            }
        }
    }
}
