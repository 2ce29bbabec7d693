import QtQuick
import Korvanta.Look
import Korvanta.Onboarding

// A page's title: semibold, centred in a block 520 wide, tighter from 26 up.
Text {
    property real size: 22
    width: 520
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    font: Theme.fontOf(size, Font.DemiBold, PageText.titleTracking(size))
    color: Theme.textPrimary
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
