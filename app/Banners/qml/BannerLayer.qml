import QtQuick
import QtQuick.Layouts
import Korvanta.Look

// A banner across the top of the window: a scrim that darkens the top 180 (it takes no input,
// so clicks reach the content below) and a floating panel, at most 620 wide and centred, 12
// below the window's 52-high top band (the headers with their titles and the window buttons,
// which it never covers), with the banner's line, its button and close button or its pill. Both
// come and go with a 0.25 s ease-out; the panel slides down in and up out.
Item {
    id: layer
    // A BannerPanel: ToolsBanner or GitIgnoreBanner.
    required property QtObject banner
    readonly property alias panel: panel
    // Where the panel rests: under the window's top band.
    readonly property real panelTop: 52 + 12
    // Shown once the layer is up: a layer made for a banner that is already present still slides
    // it in.
    property bool entered: false
    readonly property bool shown: entered && banner.present
    Component.onCompleted: Qt.callLater(() => { layer.entered = true })

    anchors.top: parent.top
    anchors.left: parent.left
    anchors.right: parent.right
    height: 180

    Rectangle {
        objectName: "bannerScrim"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: Theme.bannerScrim[0].position; color: Theme.bannerScrim[0].color }
            GradientStop { position: Theme.bannerScrim[1].position; color: Theme.bannerScrim[1].color }
            GradientStop { position: Theme.bannerScrim[2].position; color: Theme.bannerScrim[2].color }
            GradientStop { position: Theme.bannerScrim[3].position; color: Theme.bannerScrim[3].color }
            GradientStop { position: Theme.bannerScrim[4].position; color: Theme.bannerScrim[4].color }
        }
        opacity: layer.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
    }

    Panel {
        id: panel
        objectName: "bannerPanel"
        cornerRadius: 12
        anchors.horizontalCenter: parent.horizontalCenter
        // A shorter panel keeps its natural width; a narrow window gives it what it has.
        width: Math.min(620, layer.width - 32, implicitWidth)
        y: layer.shown ? layer.panelTop : -height
        opacity: layer.shown ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
        Behavior on opacity { NumberAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
        leftPadding: 14
        rightPadding: layer.banner.trailingPadding
        Behavior on rightPadding { NumberAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
        topPadding: 7
        bottomPadding: 7

        contentItem: RowLayout {
            spacing: 10

            CrossFadeText {
                id: message
                objectName: "bannerText"
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredHeight: line.height
                text: layer.banner.text
                font: Theme.font(TextRole.small)
                color: layer.banner.secondaryText ? Theme.textSecondary : Theme.textPrimary
                wrapMode: Text.WordWrap
                maximumLineCount: 2
            }
            SecondaryButton {
                objectName: "bannerButton"
                visible: layer.banner.buttonTitle.length > 0
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: implicitWidth
                primary: true
                buttonHeight: 24
                fontSize: 11.5
                text: layer.banner.buttonTitle
                onClicked: layer.banner.press()
            }
            GlyphButton {
                id: close
                objectName: "bannerClose"
                visible: layer.banner.closable
                Layout.alignment: Qt.AlignVCenter
                frameWidth: 20
                frameHeight: 20
                symbol: "xmark"
                symbolSize: 10
                foreground: Theme.textSecondary
                Accessible.name: layer.banner.closeName
                onClicked: layer.banner.close()
                HelpTip {
                    text: layer.banner.closeTip
                    visible: close.hovered
                }
            }
            StatePill {
                objectName: "bannerPill"
                visible: layer.banner.hasPill
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: implicitWidth
                label: layer.banner.pillLabel
                done: layer.banner.pillDone
            }
        }
    }
}
