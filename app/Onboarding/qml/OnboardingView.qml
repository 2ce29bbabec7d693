import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Korvanta.Look
import Korvanta.Onboarding

// The first-run walkthrough over the whole window: the backdrop, a warm glow behind the page's
// icon, the page in a centred column with the footer's buttons under it, and the step dots and
// the back button at the top. Pages change only through the model; each new page slides in
// from the side it comes from while the old one fades out. Return presses the footer's main
// button; Ctrl+[ and Alt+Left go back. Each page's main button takes the focus once the page is
// there, so Return goes on from wherever the last page left the focus (the back button, say).
// Shown again from Help, Escape leaves it; the focus then goes back to where it was before.
Item {
    id: view
    required property QtObject model
    required property QtObject requirements
    property string supportAddress
    // "Start Designing" was pressed.
    signal finishRequested()
    // A row's button asked for the settings window's Image Model page.
    signal imageSettingsRequested()

    // The first page of this showing has not been revealed yet.
    property bool launching: true
    property Item page: null
    readonly property int step: model ? model.step : 0
    readonly property int stepDuration: Motion.reduced ? 200 : Motion.springDuration(0.42, 1)
    readonly property var stepEasing: Motion.reduced ? Motion.easeInOut() : Motion.spring(0.42, 1)

    Accessible.role: Accessible.Pane
    Accessible.name: "Welcome to Korvanta"

    Checklist {
        id: checklistModel
        model: view.requirements
        onImageSettingsRequested: view.imageSettingsRequested()
    }

    function primary() {
        if (!view.model)
            return
        if (view.model.last)
            view.finishRequested()
        else
            view.model.next()
    }

    function back() {
        if (view.model && !view.model.first)
            view.model.back()
    }

    // The model says which page comes and how it turns; this places it.
    function showStep() {
        const turn = view.model.turn(Motion.reduced, view.page !== null, view.launching)
        const old = view.page
        if (old)
            old.leave(turn.leave)
        const next = pages[turn.page].createObject(pageHolder, { holes: backdrop.holes })
        next.y = Qt.binding(() => Math.max(0, (pageHolder.height - next.implicitHeight) / 2))
        next.width = 520
        view.page = next
        if (turn.slides)
            next.enter(turn.offset, view.stepDuration, view.stepEasing)
        // Revealed at once: the entrances' clocks start before the frame that first draws the
        // page, which may take long (what it draws for the first time is set up then), so they
        // end when they are due rather than that much later.
        next.reveal(turn.hold)
        view.launching = false
    }

    // The page standing whole is a performance mark, on the frame that first shows it so.
    Connections {
        target: view.page
        function onSettledChanged() {
            if (view.page.settled && view.model)
                view.model.markDrawn(view.Window.window, view.model.index)
        }
    }

    Component.onCompleted: { showStep(); showFooter() }
    Connections {
        target: view.model
        function onStepChanged() { view.showStep(); view.showFooter() }
    }

    // The pages in the model's order.
    readonly property list<Component> pages: [
        Component { WelcomeStep {} },
        Component { RequirementsStep { checklist: checklistModel } },
        Component { ResultsStep {} },
        Component { ThanksStep { supportAddress: view.supportAddress } }
    ]

    OnboardingBackdrop {
        id: backdrop
        anchors.fill: parent
        index: view.model ? view.model.index : 0
        stepDuration: view.stepDuration
        stepEasing: view.stepEasing
        holeRoot: view
    }

    // The glow behind the page's icon.
    Item {
        id: glow
        objectName: "glow"
        readonly property Item anchorItem: view.page ? view.page.glowItem : null
        readonly property point centre: {
            const item = glow.anchorItem
            void (flick.contentY); void (flick.width); void (flick.height)
            void (view.page ? view.page.y : 0); void (item ? item.y + item.height : 0)
            return item ? item.mapToItem(view, item.width / 2, item.height / 2) : Qt.point(0, 0)
        }
        readonly property bool lit: glow.anchorItem !== null && (view.page.revealed || Motion.reduced)
        x: centre.x - 280
        y: centre.y - 280
        width: 560
        height: 560
        opacity: lit ? 1 : 0
        visible: glow.anchorItem !== null || opacity > 0
        Accessible.ignored: true
        Behavior on opacity {
            enabled: !Motion.reduced
            SequentialAnimation {
                PauseAnimation { duration: view.page ? Math.round(view.page.hold * 1000) : 0 }
                NumberAnimation { duration: 320; easing.type: Easing.OutCubic }
            }
        }
        RadialGradient {
            anchors.fill: parent
            horizontalRadius: 280
            verticalRadius: 280
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.at(Theme.amber, 0.15) }
                GradientStop { position: 0.45; color: Theme.at(Theme.amber, 0.05) }
                GradientStop { position: 1; color: Theme.at(Theme.amber, 0) }
            }
        }
    }

    // The top bar: the step dots centred, the back button beside the window's own buttons.
    // Made before the page, as it reads: Tab reaches the back button first. Drawn over the page.
    Item {
        id: topBar
        z: 1
        width: view.width
        height: 52

        StepDots {
            objectName: "stepDots"
            anchors.centerIn: parent
            count: view.model ? view.model.stepCount : 4
            current: view.model ? view.model.index : 0
            label: view.model ? view.model.stepLabel : ""
            duration: view.stepDuration
        }
        GlassCircleButton {
            id: backButton
            objectName: "backButton"
            x: 92
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            glyphSize: 13
            help: "Back (Ctrl+[)"
            enabled: view.model !== null && !view.model.first
            opacity: enabled ? 1 : 0
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            Behavior on opacity { NumberAnimation { duration: Motion.duration(0.2); easing: Motion.easeOut() } }
            onActivated: view.back()
        }
    }

    // The page area between the top band and the footer.
    Flickable {
        id: flick
        objectName: "pageArea"
        x: 0
        y: 52
        width: view.width
        height: Math.max(0, view.height - 52 - 72 - 48)
        contentWidth: width
        contentHeight: pageHolder.height
        clip: true
        boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Soft edges: where the page runs on past the top or the bottom, it fades out there.
        EdgeFade {
            id: edges
            contentY: flick.contentY
            contentHeight: flick.contentHeight
            height: flick.height
        }
        layer.enabled: edges.active
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: flick.width
                height: flick.height
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 1 - edges.top) }
                    GradientStop { position: edges.topStop; color: "white" }
                    GradientStop { position: edges.bottomStop; color: "white" }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 1 - edges.bottom) }
                }
            }
        }

        Item {
            id: pageHolder
            width: 520
            x: (flick.width - width) / 2
            height: Math.max(flick.height, view.page ? view.page.implicitHeight : 0)
        }
    }

    // How far up from the bottom edge the footer's buttons reach: a notice stays above them.
    readonly property real bottomBand: view.height - footerHolder.y

    // The footer, one per page, cross-fading with the step.
    Item {
        id: footerHolder
        objectName: "footer"
        y: view.height - 48 - 72
        width: view.width
        height: 72
    }
    property Item footer: null
    function showFooter() {
        if (view.footer)
            view.footer.leave()
        const next = footerComponent.createObject(footerHolder, { step: view.step })
        view.footer = next
        // After anything queued meanwhile (a closing menu giving the focus back to its button).
        Qt.callLater(() => {
            if (view.footer !== next || !view.model || !view.model.shown)
                return
            if (!view.focusKept) {
                view.focusKept = true
                view.focusBefore = view.Window.activeFocusItem
            }
            next.takeFocus()
        })
    }
    Component {
        id: footerComponent
        StepFooter {
            width: footerHolder.width
            checklist: checklistModel
            duration: view.stepDuration
            onPrimaryPressed: view.primary()
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.visible
        onActivated: view.primary()
    }
    // Shown again after it was finished, Escape leaves it, recorded as finished still, opening
    // nothing.
    Keys.onEscapePressed: (event) => {
        event.accepted = view.model !== null && view.model.replay && view.model.shown
        if (event.accepted)
            view.model.finish()
    }

    // Where the focus was when the walkthrough came, to go back there once it goes.
    property Item focusBefore: null
    property bool focusKept: false
    Connections {
        target: view.model
        function onShownChanged() {
            const before = view.focusBefore
            if (view.model.shown || !before || !before.visible || !before.enabled)
                return
            if (!view.Window.activeFocusItem || Panels.inside(view.Window.activeFocusItem, view)
                    || view.Window.activeFocusItem === view.Window.contentItem)
                before.forceActiveFocus()
        }
    }
    Shortcut {
        sequences: ["Ctrl+[", "Alt+Left"]
        enabled: view.visible && view.model !== null && !view.model.first
        onActivated: view.back()
    }
}
