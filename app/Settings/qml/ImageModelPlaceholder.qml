import QtQuick
import Korvanta.Look

// The Image Model page until its own views arrive.
Column {
    width: parent ? parent.width : implicitWidth
    spacing: 12
    SettingsHeader {
        title: "Image Model"
        detail: "The image model and its keys are chosen here."
        SettingsTile { symbol: "photo.on.rectangle.angled"; tint: Qt.rgba(162 / 255, 95 / 255, 224 / 255, 1); side: 34 }
    }
}
