import QtQuick
import Korvanta.Look

// A card on a walkthrough page: a faint rounded fill with a ring, its content clipped to it;
// the backdrop's lattice is cut out under it.
Rectangle {
    id: card
    // The backdrop's hole layer; none: no cut-out.
    property QtObject holes: null
    default property alias content: inner.data

    radius: 12
    color: Qt.rgba(1, 1, 1, 0.04)
    border.width: 1
    border.color: Theme.ring
    clip: true

    Item {
        id: inner
        anchors.fill: parent
    }

    Component.onCompleted: if (holes) holes.add(card, 12)
    Component.onDestruction: if (holes) holes.remove(card)
}
