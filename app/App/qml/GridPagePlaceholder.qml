import QtQuick
import Korvanta.Look

// A grid page until the library grid arrives: the page's title in the middle of the column.
Item {
    id: page
    property string kind
    property string setID
    property QtObject model
    // True while this grid lies under the icon detail view.
    property bool underIcon: false

    objectName: "gridPage"

    RoleText {
        anchors.centerIn: parent
        role: TextRole.title
        color: Theme.textTertiary
        text: page.kind === "library" ? "Library"
            : page.kind === "favorites" ? "Favorites"
            : page.kind === "archived" ? "Archived"
            : page.setID
    }
}
