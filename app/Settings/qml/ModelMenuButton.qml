import QtQuick
import Korvanta.Look
import Korvanta.Settings

// The button that opens a provider's model menu (recommended models, the rest flat or by
// maker, the current model checked); choosing a row picks that model for the provider.
SettingsMenuButton {
    id: button
    property QtObject images: null
    property string provider
    readonly property alias content: menuContent

    menu: KitMenu {
        objectName: "modelMenu"
        minimumWidth: 240
        content: ImageModelMenuContent {
            id: menuContent
            images: button.images
            provider: button.provider
        }
    }
    onAboutToShow: menuContent.fill()
}
