import QtQuick
import Korvanta.Look

// The opaque base behind a window's content.
Rectangle {
    color: Theme.backdrop
}
