import QtQuick
import Korvanta.Look
import Korvanta.Images

// One build of the icon as a carousel slot: its picture (the chosen appearance, else the hero)
// while the slot is near the front, an outlined tile with a working dot until a picture exists,
// the running step's badge on the tile's top edge, and 10 below it the direction's caption with
// the appearance buttons, the light/dark toggle and the layers toggle. The empty tile and the
// badge fade in and out (0.2 s), the light/dark toggle comes and goes in 0.15 s while the row
// makes room; with reduced motion all at once. A build whose renders are gone says so under the
// row, with how to render them again.
Item {
    id: slot
    required property string slotKey
    required property string caption
    required property string badge
    required property bool running
    required property bool hasHero
    required property var image
    required property bool hasRenders
    required property bool hasLayers
    // What a build whose renders are gone says, and how to make them again; empty otherwise.
    required property string rendersNote
    required property string accessibleName
    required property QtObject carousel
    required property QtObject images
    signal menuRequested(real x, real y)

    objectName: "buildSlot"
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleName

    readonly property real tileSide: carousel.shown

    // How present each coming-and-going part is, 0 to 1.
    property real emptyPresence: hasHero ? 0 : 1
    Behavior on emptyPresence {
        NumberAnimation { duration: slot.carousel.fadeMotion.duration; easing: slot.carousel.fadeMotion.easing }
    }
    property real badgePresence: running ? 1 : 0
    // The badge keeps its last step while it fades out.
    property string heldBadge
    onBadgeChanged: if (badge.length > 0) heldBadge = badge
    Component.onCompleted: heldBadge = badge
    Behavior on badgePresence {
        NumberAnimation { duration: slot.carousel.fadeMotion.duration; easing: slot.carousel.fadeMotion.easing }
    }
    property real tonePresence: hasRenders && carousel.hasTone ? 1 : 0
    Behavior on tonePresence {
        NumberAnimation { duration: slot.carousel.toneMotion.duration; easing: slot.carousel.toneMotion.easing }
    }

    Item {
        id: tile
        objectName: "buildTile"
        width: slot.tileSide
        height: slot.tileSide
        anchors.centerIn: parent

        Rectangle {
            objectName: "emptyTile"
            anchors.fill: parent
            visible: slot.emptyPresence > 0
            opacity: slot.emptyPresence
            radius: width * 0.2237
            color: "transparent"
            border.width: 1
            border.color: Theme.ring
            RunningDot {
                anchors.centerIn: parent
                size: 9
            }
        }

        PipelineImage {
            objectName: "buildImage"
            anchors.fill: parent
            pipeline: slot.images
            request: slot.image
            keepsLast: true
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => slot.menuRequested(point.position.x + tile.x, point.position.y + tile.y)
        }

        StatusBadge {
            objectName: "statusBadge"
            visible: slot.badgePresence > 0
            opacity: slot.badgePresence
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height / 2
            text: slot.heldBadge
        }
    }

    Row {
        objectName: "captionRow"
        anchors.horizontalCenter: parent.horizontalCenter
        y: tile.y + tile.height + 10
        spacing: 10

        SlotTag {
            visible: slot.caption.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: slot.caption
        }

        Row {
            objectName: "controls"
            visible: slot.hasHero
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Repeater {
                model: slot.hasRenders ? slot.carousel.appearanceButtons() : []
                MiniButton {
                    required property var modelData
                    objectName: "appearance" + modelData.label
                    text: modelData.label
                    help: modelData.help
                    selected: slot.carousel.appearance === modelData.name
                    onClicked: slot.carousel.setAppearance(modelData.name)
                }
            }
            // The light/dark toggle's room narrows and widens with it.
            Item {
                visible: slot.tonePresence > 0
                anchors.verticalCenter: parent.verticalCenter
                width: toneToggle.implicitWidth * slot.tonePresence
                height: toneToggle.implicitHeight
                MiniButton {
                    id: toneToggle
                    objectName: "toneToggle"
                    anchors.centerIn: parent
                    opacity: slot.tonePresence
                    enabled: slot.tonePresence === 1
                    square: true
                    symbol: slot.carousel.appearanceDark ? "moon.fill" : "sun.max.fill"
                    glyphSize: 9.5
                    help: slot.carousel.toneHelp(slot.carousel.appearanceDark)
                    onClicked: slot.carousel.toggleTone()
                }
            }
            Item {
                visible: slot.hasRenders
                width: 6
                height: 1
            }
            MiniButton {
                objectName: "layersToggle"
                visible: slot.hasLayers
                square: true
                symbol: "square.3.layers.3d"
                glyphSize: 10.5
                selected: slot.carousel.layersShown
                help: slot.carousel.layersHelp(slot.carousel.layersShown)
                onClicked: slot.carousel.toggleLayers()
            }
        }
    }

    RoleText {
        objectName: "rendersNote"
        visible: slot.rendersNote.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: tile.y + tile.height + 40
        width: Math.min(slot.tileSide, 440)
        role: TextRole.small
        color: Theme.textSecondary
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        horizontalAlignment: Text.AlignHCenter
        text: slot.rendersNote
    }
}
