import QtQuick
import Korvanta.Look

// The footer of one page: its main button centred, "Check Again" just left of it on the
// requirements page. Each page has its own footer; a new one fades in over the old one, which
// fades out and goes.
Item {
    id: footer
    property int step: 0
    property QtObject checklist: null
    property int duration: 0
    signal primaryPressed()

    readonly property var titles: ["Get Started", "Continue", "Continue", "Start Designing"]

    height: 72
    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: footer.duration; easing.type: Easing.InOutCubic } }

    // The main button takes the focus.
    function takeFocus() { primaryButton.forceActiveFocus(Qt.OtherFocusReason) }

    // Fades out and goes.
    function leave() {
        footer.enabled = false
        footer.opacity = 0
    }
    onOpacityChanged: if (!footer.enabled && opacity === 0) footer.destroy()

    // Before the main button, as it reads: Tab reaches it first.
    OnboardingLink {
        objectName: "checkAgain"
        anchors.right: primaryButton.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: footer.step === 1
        fontSize: 12.5
        text: "Check Again"
        busy: footer.checklist !== null && footer.checklist.checking
        enabled: footer.checklist !== null && !footer.checklist.checking
        onClicked: footer.checklist.checkAgain()
    }
    SecondaryButton {
        id: primaryButton
        objectName: "primaryButton"
        anchors.centerIn: parent
        primary: true
        buttonHeight: 32
        fontSize: 13
        givenPadding: 16
        text: footer.titles[footer.step]
        onClicked: footer.primaryPressed()
    }
}
