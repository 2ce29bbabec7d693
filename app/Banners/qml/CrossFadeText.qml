import QtQuick
import Korvanta.Look

// Plain text that cross-fades when it changes: the old words fade out as the new ones fade in,
// over the banners' 0.25 s ease-out.
Item {
    id: fade
    property string text
    property font font
    property color color: Theme.textPrimary
    property int wrapMode: Text.NoWrap
    property int maximumLineCount: 1
    property int elide: Text.ElideRight

    // What the front layer shows; the back layer holds the words on their way out.
    property string shown: text
    readonly property alias line: front

    // The words' width on one line: a wrapped text's own implicit width follows the width it
    // was last given, so an unwrapped twin measures it.
    implicitWidth: Math.ceil(natural.implicitWidth)
    implicitHeight: front.implicitHeight

    onTextChanged: {
        if (text === shown)
            return
        back.text = shown
        shown = text
        swap.restart()
    }

    Text {
        id: natural
        visible: false
        text: fade.shown
        textFormat: Text.PlainText
        font: fade.font
    }
    Text {
        id: back
        width: fade.width
        textFormat: Text.PlainText
        font: fade.font
        color: fade.color
        wrapMode: fade.wrapMode
        maximumLineCount: fade.maximumLineCount
        elide: fade.elide
        opacity: 0
        visible: opacity > 0
    }
    Text {
        id: front
        objectName: "crossFadeFront"
        width: fade.width
        text: fade.shown
        textFormat: Text.PlainText
        font: fade.font
        color: fade.color
        wrapMode: fade.wrapMode
        maximumLineCount: fade.maximumLineCount
        elide: fade.elide
    }
    ParallelAnimation {
        id: swap
        NumberAnimation { target: back; property: "opacity"; from: 1; to: 0; duration: Motion.duration(0.25); easing: Motion.easeOut() }
        NumberAnimation { target: front; property: "opacity"; from: 0; to: 1; duration: Motion.duration(0.25); easing: Motion.easeOut() }
    }
}
