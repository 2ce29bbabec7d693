import QtQuick
import Korvanta.Look

// The icon detail view until it arrives: the icon's name, and the back button.
Item {
    id: detail
    required property QtObject model
    required property QtObject screen

    RoleText {
        anchors.centerIn: parent
        role: TextRole.title
        color: Theme.textTertiary
        text: detail.screen.routeSlug
    }

    BackButton {
        objectName: "backButton"
        model: detail.model
        screen: detail.screen
    }
}
