import QtQuick
import Korvanta.Look

// A soft top-to-bottom tint over the backdrop: `tint` at 0.085 at the top, nothing at the
// bottom. A new tint cross-fades over 0.4 s; an equal one changes nothing; no tint, no wash.
// It takes no clicks.
Item {
    id: wash
    property var tint: undefined

    // Which of the two layers shows the current tint.
    property int front: 0
    readonly property bool tinted: tint !== undefined && tint !== null

    enabled: false

    onTintChanged: {
        // Computed here: the `tinted` binding may not have caught up with the change yet.
        const has = tint !== undefined && tint !== null
        const shown = layerAt(front)
        if (has && shown.shown && Qt.colorEqual(shown.tintColor, tint))
            return
        if (!has && !shown.shown)
            return
        shown.shown = false
        if (has) {
            front = 1 - front
            const next = layerAt(front)
            next.tintColor = tint
            next.shown = true
        }
    }

    function layerAt(index) { return index === 0 ? first : second }

    component Layer: Rectangle {
        id: layerRoot
        property bool shown: false
        property color tintColor: "transparent"
        anchors.fill: parent
        opacity: shown ? 1 : 0
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(layerRoot.tintColor.r, layerRoot.tintColor.g, layerRoot.tintColor.b, 0.085) }
            GradientStop { position: 1; color: Qt.rgba(layerRoot.tintColor.r, layerRoot.tintColor.g, layerRoot.tintColor.b, 0) }
        }
        Behavior on opacity {
            NumberAnimation { duration: Motion.duration(0.4); easing: Motion.easeInOut() }
        }
    }

    Layer { id: first }
    Layer { id: second }

    Component.onCompleted: {
        if (tinted) {
            first.tintColor = tint
            first.shown = true
        }
    }
}
