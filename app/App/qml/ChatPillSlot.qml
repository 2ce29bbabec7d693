import QtQuick

// What floats 16 in from the content column's bottom-trailing corner: the chat pill. Until it
// arrives, nothing.
Item {
    id: slot
    required property QtObject model
    required property QtObject screen

    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
    width: implicitWidth
    height: implicitHeight
}
