import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// One question of an open card: its header chip (with a check mark once answered, when the card
// asks several), the question, its options, "Done" for a multiple choice and a field for
// another answer.
Column {
    id: section
    property var section
    property int question
    property var form
    property string rowID
    property var rows: null

    readonly property bool checked: section.form ? section.form.checked[section.question] === true : false

    spacing: 8

    Row {
        visible: section.section.header.length > 0 || section.checked
        spacing: 6
        Rectangle {
            visible: section.section.header.length > 0
            width: headerText.implicitWidth + 14
            height: 18
            radius: 9
            color: Theme.at("white", 0.08)
            RoleText {
                id: headerText
                anchors.centerIn: parent
                role: TextRole.micro
                color: Theme.textSecondary
                text: section.section.header
            }
        }
        Symbol {
            visible: section.checked
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: 9
            color: Theme.greenText
            Accessible.name: "Answered"
        }
    }
    RoleText {
        width: section.width
        role: TextRole.bodyMedium
        color: Theme.textPrimary
        text: section.section.question
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    Column {
        visible: section.section.options.length > 0
        width: section.width
        spacing: 4
        Repeater {
            model: section.section.options
            delegate: OptionButton {
                objectName: "option"
                required property var modelData
                required property int index
                width: section.width
                label: modelData.label
                hint: modelData.description
                multiSelect: section.section.multiSelect
                selected: section.form ? section.form.selected[section.question][index] === true : false
                onClicked: if (section.rows) section.rows.press(section.rowID, section.question, index)
            }
        }
    }
    Row {
        visible: section.section.multiSelect
        spacing: 8
        SecondaryButton {
            text: "Done"
            primary: true
            enabled: section.form ? section.form.doneEnabled[section.question] === true : false
            Accessible.name: text
            onClicked: if (section.rows) section.rows.done(section.rowID, section.question)
        }
        RoleText {
            anchors.verticalCenter: parent.verticalCenter
            role: TextRole.small
            color: Theme.textQuaternary
            text: "Pick one or more"
        }
    }
    Row {
        visible: section.section.showsTyped
        width: section.width
        spacing: 6
        T.TextField {
            id: field
            objectName: "otherAnswer"
            width: parent.width - send.width - 6
            height: 28
            leftPadding: 9
            rightPadding: 9
            verticalAlignment: TextInput.AlignVCenter
            font: Theme.font(TextRole.body)
            color: Theme.textPrimary
            selectionColor: Theme.at(Theme.blue, 0.45)
            selectedTextColor: Theme.textPrimary
            placeholderText: "Other answer"
            placeholderTextColor: Theme.textQuaternary
            Accessible.name: section.section.fieldName
            Component.onCompleted: if (section.rows) text = section.rows.typed(section.rowID, section.question)
            onTextEdited: if (section.rows) section.rows.setTyped(section.rowID, section.question, text)
            Keys.onReturnPressed: (event) => {
                if (section.rows) section.rows.sendTyped(section.rowID, section.question)
            }
            Keys.onEnterPressed: (event) => {
                if (section.rows) section.rows.sendTyped(section.rowID, section.question)
            }
            background: Rectangle {
                radius: 8
                color: Theme.field
                border.width: field.activeFocus ? 1 : 0
                border.color: Theme.ring
                RoleText {
                    x: field.leftPadding
                    width: parent.width - field.leftPadding - field.rightPadding
                    anchors.verticalCenter: parent.verticalCenter
                    visible: field.length === 0 && field.preeditText.length === 0
                    color: field.placeholderTextColor
                    text: field.placeholderText
                    Accessible.ignored: true
                }
            }
        }
        SecondaryButton {
            id: send
            text: "Send"
            enabled: section.form ? section.form.sendEnabled[section.question] === true : false
            Accessible.name: text
            onClicked: if (section.rows) section.rows.sendTyped(section.rowID, section.question)
        }
    }
}
