import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// An option of a question: a round mark (single choice) or a box (multiple choice), its label
// and description, on a faint rounded fill that shows hover, press and selection.
T.AbstractButton {
    id: option
    property string label
    property string hint
    property bool multiSelect: false
    property bool selected: false

    implicitHeight: content.implicitHeight + 14
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: option.multiSelect ? Accessible.CheckBox : Accessible.RadioButton
    Accessible.name: option.label
    Accessible.description: option.hint
    Accessible.checkable: true
    Accessible.checked: option.selected

    contentItem: Item {
        Row {
            id: content
            x: 10
            y: 7
            width: option.width - 20
            spacing: 8
            Item {
                width: 12
                height: labelText.implicitHeight
                Symbol {
                    anchors.centerIn: parent
                    name: option.multiSelect ? (option.selected ? "checkmark.square.fill" : "square")
                                             : (option.selected ? "checkmark.circle.fill" : "circle")
                    size: 11
                    color: option.selected ? Theme.textPrimary : Theme.textQuaternary
                    Accessible.ignored: true
                }
            }
            Column {
                width: content.width - 20
                spacing: 2
                RoleText {
                    id: labelText
                    width: parent.width
                    role: TextRole.bodyMedium
                    color: Theme.textPrimary
                    text: option.label
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
                RoleText {
                    visible: option.hint.length > 0
                    width: parent.width
                    role: TextRole.small
                    color: Theme.textTertiary
                    text: option.hint
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
            }
        }
    }
    background: Rectangle {
        radius: 9
        color: Theme.at("white", option.pressed ? 0.14 : option.selected ? 0.10 : option.hovered ? 0.08 : 0.05)
        border.width: 1
        border.color: Theme.at("white", option.selected ? 0.2 : option.visualFocus ? 0.3 : 0)
    }
}
