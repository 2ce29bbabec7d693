import QtQuick
import Korvanta.Look
import Korvanta.Library

// A grid page (a set, the library, the favourites, the archive's icons): its grid while it shows
// icons or running renders, else a notice that the filter hides every icon (with a way to clear
// it), else a hint at what to do next; the page's own rule decides which.
Item {
    id: page
    property string kind
    property string setID
    property QtObject model
    // True while this grid lies under the icon detail view.
    property bool underIcon: false
    property bool flying: false

    objectName: "gridPage"

    IconGridPage {
        id: gridPage
        project: page.model
    }

    // The keyboard between the grid and the detail view (see IconGrid).
    signal keyboardLeft()
    function takeKeyboard() { grid.takeKeyboard() }

    IconGrid {
        id: grid
        anchors.fill: parent
        onKeyboardLeft: page.keyboardLeft()
        visible: gridPage.shows === "grid"
        page: gridPage
        underIcon: page.underIcon
        flying: page.flying
    }

    Column {
        objectName: "filteredOut"
        visible: gridPage.shows === "filteredOut"
        anchors.centerIn: parent
        spacing: 12
        RoleText {
            anchors.horizontalCenter: parent.horizontalCenter
            role: TextRole.body
            color: Theme.textTertiary
            text: "No icons match the filter"
        }
        SecondaryButton {
            objectName: "clearFilter"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Clear Filter"
            buttonHeight: 28
            fontSize: 12
            onClicked: gridPage.clearFilter()
        }
    }

    RoleText {
        objectName: "emptySet"
        visible: gridPage.shows === "empty"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        role: TextRole.body
        color: Theme.textTertiary
        text: gridPage.emptyText
    }
}
