import QtQuick

// What floats 16 in from the content column's bottom-trailing corner: the chat pill.
Item {
    id: slot
    required property QtObject model
    required property QtObject screen

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight
    width: implicitWidth
    height: implicitHeight

    ChatPill {
        id: pill
        objectName: "chatPill"
        anchors.fill: parent
        project: slot.model
    }
}
