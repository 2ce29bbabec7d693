import QtQuick

// Where the walkthrough is: one capsule per page, the current one long and bright, those
// before it half bright, those after it faint. Announced as "Step 3 of 4".
Row {
    id: dots
    property int count: 4
    property int current: 0
    property string label
    property int duration: 0
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Repeater {
        model: dots.count
        Rectangle {
            required property int index
            objectName: "stepDot" + index
            height: 6
            width: index === dots.current ? 18 : 6
            radius: 3
            color: Qt.rgba(1, 1, 1, index === dots.current ? 0.88 : index < dots.current ? 0.45 : 0.16)
            Accessible.ignored: true
            Behavior on width { NumberAnimation { duration: dots.duration } }
            Behavior on color { ColorAnimation { duration: dots.duration } }
        }
    }
}
