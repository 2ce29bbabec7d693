import QtQuick
import Korvanta.Look

// The settings window's page list: one untitled group of every page, in order.
Flickable {
    id: sidebar
    // The shown page's raw value.
    property string selection: "general"
    // A row was clicked; the owner of the selection writes it.
    signal chosen(string pane)
    readonly property var panes: [
        { pane: "general", title: "General", symbol: "gearshape.fill", tint: Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1) },
        { pane: "imageModel", title: "Image Model", symbol: "photo.on.rectangle.angled", tint: Qt.rgba(162 / 255, 95 / 255, 224 / 255, 1) },
        { pane: "about", title: "About", symbol: "info.circle.fill", tint: Qt.rgba(10 / 255, 132 / 255, 1, 1) }
    ]

    contentWidth: width
    contentHeight: list.height + 44 + 12
    boundsBehavior: Flickable.StopAtBounds
    // Presses above the list reach the window frame below, which moves the window.
    interactive: contentHeight > height
    clip: true

    Column {
        id: list
        x: 10
        y: 44
        width: sidebar.width - 20
        spacing: 2
        Repeater {
            model: sidebar.panes
            SettingsSidebarRow {
                required property var modelData
                objectName: "paneRow-" + modelData.pane
                pane: modelData.pane
                title: modelData.title
                symbol: modelData.symbol
                tint: modelData.tint
                selected: sidebar.selection === modelData.pane
                onActivated: sidebar.chosen(modelData.pane)
            }
        }
    }
}
