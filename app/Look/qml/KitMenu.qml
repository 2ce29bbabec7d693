import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look

// A pop-up menu showing a `MenuContent`: section headers, separators, items with an optional
// second line whose check mark sits on the title line, and items that open a submenu of their
// own. Pop it with `MenuAnchor.pop`, with `popup` where a click fell, or with `popupByKeys` when
// Shift+F10 or the Menu key asked for it (MenuKeys).
T.Menu {
    id: menu
    property MenuContent content
    property real minimumWidth: 180
    // As a submenu: the second line and the check mark of the item that opens it.
    property string subtitle
    property bool checkMark: false

    // The widest entry sets the width, never less than `minimumWidth`.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }

    implicitWidth: Math.max(minimumWidth, widestEntry + leftPadding + rightPadding)
    implicitHeight: contentItem.contentHeight + topPadding + bottomPadding
    padding: 5
    modal: false
    focus: true

    contentItem: ListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: contentHeight > menu.availableHeight
        clip: true
        currentIndex: menu.currentIndex
    }

    cascade: true
    overlap: 5

    // Opens the menu from the keyboard on `item`: at the place MenuKeys gives for `frame` (a
    // rectangle of the item; the whole item when none is given), its first entry current and
    // holding the keyboard's focus, so Up and Down go through the entries, Return chooses one and
    // Escape closes the menu and gives the focus back to the item.
    function popupByKeys(item, frame) {
        let height = topPadding + bottomPadding
        for (let i = 0; i < count; ++i) {
            const each = itemAt(i)
            if (each)
                height += each.implicitHeight
        }
        const at = MenuKeys.place(frame ? frame : Qt.rect(0, 0, item.width, item.height),
                                  Qt.size(implicitWidth, height), item.mapToItem(null, 0, 0),
                                  Qt.size(item.Window.width, item.Window.height))
        popup(item, at.x, at.y)
        // The current entry takes the keyboard's focus with it.
        const first = content ? content.firstEntry() : -1
        if (first >= 0)
            currentIndex = first
    }

    // The item that opens a submenu (made by the menu itself for `insertMenu`).
    delegate: T.MenuItem {
        id: opener
        // Its highlight marks the keyboard's place in the menu: no window ring round it.
        readonly property bool drawsOwnFocus: true
        hoverEnabled: true
        implicitWidth: Math.max(140, openerRow.implicitWidth + 20 + 16)
        implicitHeight: subMenu && subMenu.subtitle.length > 0 ? 40 : 24
        leftPadding: 10
        rightPadding: 10
        text: subMenu ? subMenu.title : ""
        contentItem: Item {
            MenuEntryRow {
                id: openerRow
                anchors.verticalCenter: parent.verticalCenter
                showsCheck: true
                checkMark: opener.subMenu ? opener.subMenu.checkMark : false
                title: opener.text
                subtitle: opener.subMenu ? opener.subMenu.subtitle : ""
                titleColor: Theme.textPrimary
            }
            Symbol {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                size: 9
                color: Theme.textSecondary
            }
        }
        background: Rectangle {
            radius: 5
            color: opener.highlighted ? Theme.blue : "transparent"
        }
    }

    background: Rectangle {
        implicitWidth: 180
        radius: 8
        color: Theme.elevated
        border.width: 1
        border.color: Theme.ring
    }

    Instantiator {
        model: menu.content
        delegate: T.MenuItem {
            id: entry
            required property int index
            required property string kind
            required property string title
            required property string subtitle
            required property bool checkMark
            required property bool itemEnabled
            required property QtObject submenu
            // The submenu made for a submenu entry, which stands in the menu in its place.
            property T.Menu madeMenu: null

            readonly property bool isItem: kind === "item"
            readonly property bool drawsOwnFocus: true
            enabled: isItem && itemEnabled
            hoverEnabled: true
            implicitWidth: Math.max(140, row.implicitWidth + 20)
            implicitHeight: kind === "separator" ? 11 : kind === "header" ? 24 : (subtitle.length > 0 ? 40 : 24)
            leftPadding: 10
            rightPadding: 10
            text: title
            onTriggered: menu.content.trigger(index)

            contentItem: Item {
                Rectangle {
                    visible: entry.kind === "separator"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Theme.separator
                }
                MenuEntryRow {
                    id: row
                    visible: entry.kind !== "separator"
                    anchors.verticalCenter: parent.verticalCenter
                    showsCheck: entry.isItem
                    checkMark: entry.checkMark
                    title: entry.title
                    subtitle: entry.subtitle
                    header: entry.kind === "header"
                    titleColor: entry.kind === "header" ? Theme.textTertiary
                              : entry.itemEnabled ? Theme.textPrimary : Theme.textDisabled
                }
            }
            background: Rectangle {
                radius: 5
                color: entry.isItem && entry.itemEnabled && entry.highlighted ? Theme.blue : "transparent"
            }
        }
        onObjectAdded: (index, object) => {
            if (object.kind !== "submenu") {
                menu.insertItem(index, object)
                return
            }
            const made = Qt.createComponent(Qt.resolvedUrl("KitMenu.qml")).createObject(menu, {
                content: object.submenu,
                title: Qt.binding(() => object.title),
                subtitle: Qt.binding(() => object.subtitle),
                checkMark: Qt.binding(() => object.checkMark),
                minimumWidth: 160
            })
            object.madeMenu = made
            menu.insertMenu(index, made)
        }
        onObjectRemoved: (index, object) => {
            if (object.madeMenu) {
                menu.removeMenu(object.madeMenu)
                object.madeMenu = null
            } else {
                menu.removeItem(object)
            }
        }
    }
}
