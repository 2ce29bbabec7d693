import QtQuick

// A thin upright divider.
Rectangle {
    width: 1
    height: 16
    color: Qt.rgba(1, 1, 1, 0.08)
}
