import QtQuick
import Korvanta.Look
import Korvanta.Onboarding

// A page's body text: centred lines in a block `width` wide, at 1.45 times its size from line
// to line, with half of the added space above the first line and half below the last.
Text {
    id: body
    property real size: 13.5
    readonly property real extra: PageText.lineExtraOf(1.45, size, font)

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    font: Theme.fontOf(size, Font.Normal, PageText.textTracking(size))
    color: Theme.textSecondary
    lineHeightMode: Text.FixedHeight
    lineHeight: metrics.height + metrics.leading + extra
    topPadding: extra / 2
    bottomPadding: extra / 2

    FontMetrics { id: metrics; font: body.font }
}
