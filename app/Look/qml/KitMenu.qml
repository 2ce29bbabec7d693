import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look

// A pop-up menu showing a `MenuContent`: section headers, separators, and items with an
// optional second line whose check mark sits on the title line. Pop it with `MenuAnchor.pop`.
T.Menu {
    id: menu
    property MenuContent content
    property real minimumWidth: 180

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

            readonly property bool isItem: kind === "item"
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
                Row {
                    id: row
                    visible: entry.kind !== "separator"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    // The check sits on the title line, whatever follows below it.
                    Item {
                        width: 12
                        height: titleText.height
                        visible: entry.isItem
                        Symbol {
                            anchors.centerIn: parent
                            visible: entry.checkMark
                            name: "checkmark"
                            size: 10
                            color: Theme.textPrimary
                        }
                    }
                    Column {
                        RoleText {
                            id: titleText
                            role: entry.kind === "header" ? TextRole.section : TextRole.body
                            color: entry.kind === "header" ? Theme.textTertiary
                                 : entry.itemEnabled ? Theme.textPrimary : Theme.textDisabled
                            text: entry.title
                        }
                        RoleText {
                            visible: entry.subtitle.length > 0
                            role: TextRole.small
                            color: Theme.textSecondary
                            text: entry.subtitle
                        }
                    }
                }
            }
            background: Rectangle {
                radius: 5
                color: entry.isItem && entry.itemEnabled && entry.highlighted ? Theme.blue : "transparent"
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
