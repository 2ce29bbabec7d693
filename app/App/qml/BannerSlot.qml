import QtQuick

// Where a window banner sits: across the top of the window, shown only when the banner order
// lets it. The banners' own views fill it.
Item {
    id: slot
    property string kind
    property bool shown: false
    property QtObject source: null

    anchors.top: parent.top
    anchors.left: parent.left
    anchors.right: parent.right
    height: childrenRect.height
    visible: shown
}
