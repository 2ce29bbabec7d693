import QtQuick
import Korvanta.Look

// A section title of the session list, with the number of its rows when given, 28 high.
Item {
    id: section
    property string title
    property int count: -1
    property int topPadding: 0

    implicitWidth: parent ? parent.width : 0
    implicitHeight: 28 + topPadding
    Accessible.role: Accessible.Heading
    Accessible.name: count >= 0 ? title + ", " + count : title

    Row {
        x: 10
        y: section.topPadding
        height: 28
        spacing: 6
        SectionLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: section.title
        }
        CountBadge {
            visible: section.count >= 0
            anchors.verticalCenter: parent.verticalCenter
            text: String(section.count)
        }
    }
}
