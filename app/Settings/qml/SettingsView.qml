import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

// The settings window's content: the page list on the left, the chosen page beside it. The page
// shown is the application model's `settingsPane`; pages are made anew each time they are
// shown, so a page's own state starts fresh.
Item {
    id: view
    required property QtObject app
    property QtObject updater: null
    property QtObject links: null
    readonly property string pane: app ? app.settingsPane : "general"
    readonly property Item page: pageLoader.item

    SettingsSidebar {
        id: sidebar
        objectName: "settingsSidebar"
        width: 200
        height: parent.height
        selection: view.pane
        onChosen: (pane) => { if (view.app) view.app.settingsPane = pane }
    }

    Rectangle {
        x: 200
        width: parent.width - 200
        height: parent.height
        color: Theme.canvasShade
        Hairline { edge: Qt.LeftEdge; color: Theme.separator }

        ScrollView {
            id: scroll
            objectName: "pageScroll"
            anchors.fill: parent
            anchors.leftMargin: 1
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Item {
                width: scroll.availableWidth
                implicitHeight: pageLoader.height + 20 + 24
                Loader {
                    id: pageLoader
                    objectName: "pageLoader"
                    x: 20
                    y: 20
                    width: parent.width - 40
                    sourceComponent: view.pane === "about" ? aboutPage
                                     : view.pane === "imageModel" ? imageModelPage : generalPage
                }
            }
        }
    }

    Component {
        id: generalPage
        GeneralPane { app: view.app; updater: view.updater }
    }
    Component {
        id: imageModelPage
        ImageModelPane { app: view.app; links: view.links }
    }
    Component {
        id: aboutPage
        AboutPane { app: view.app; links: view.links }
    }
}
