import QtQuick
import Korvanta.Look

// The glyph that marks a set.
Symbol {
    name: "folder.fill"
    size: 12
}
