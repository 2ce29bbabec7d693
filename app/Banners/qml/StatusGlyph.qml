import QtQuick
import Korvanta.Look

// The glyph at the start of a requirement row, in an 18 by 18 frame: a symbol in its state's
// colour, or the small activity indicator while the row checks. Hidden from accessibility: the
// badge says the same in words.
Item {
    id: glyph
    // A symbol name; empty: the activity indicator.
    property string symbol
    // A colour token of the shared look.
    property string colorToken

    implicitWidth: 18
    implicitHeight: 18
    Accessible.ignored: true

    Symbol {
        objectName: "statusSymbol"
        anchors.centerIn: parent
        visible: glyph.symbol.length > 0
        name: glyph.symbol
        size: 16
        color: glyph.colorToken.length > 0 ? Theme[glyph.colorToken] : Theme.textTertiary
    }
    ActivityIndicator {
        objectName: "statusIndicator"
        anchors.centerIn: parent
        visible: glyph.symbol.length === 0
        size: 16
        color: Theme.textSecondary
    }
}
