import QtQuick
import Korvanta.Look
import Korvanta.Settings

// The "API keys" card: one row per provider that takes a key, and where the keys are kept.
SettingsSection {
    id: section
    required property QtObject pane
    property QtObject links: null

    title: "API keys"
    footer: pane.keysFooter

    Item {
        objectName: "keysWarning"
        visible: section.pane.keysWarning !== ""
        width: parent.width
        height: visible ? warningText.implicitHeight + 16 : 0
        Symbol {
            id: warningSymbol
            x: 12
            y: 9
            name: "exclamationmark.circle.fill"
            size: 13
            color: Theme.amber
        }
        RoleText {
            id: warningText
            x: 12 + 13 + 6
            y: 8
            width: parent.width - x - 12
            role: TextRole.small
            color: Theme.amber
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: section.pane.keysWarning
        }
    }
    Repeater {
        model: section.pane.keyProviders
        KeyRow {
            required property string modelData
            objectName: "keyRow_" + modelData
            provider: modelData
            pane: section.pane
            links: section.links
        }
    }
}
