import QtQuick
import Korvanta.Banners
import Korvanta.Look
import Korvanta.Window

// The main window's content: the backdrop and the wash under exactly one screen (the
// walkthrough, the open project, or the empty state), the banners above it, folder drops over
// the whole window where nothing else takes them.
Item {
    id: root
    required property QtObject app
    required property var window

    readonly property QtObject project: app ? app.project : null
    readonly property QtObject onboarding: app ? app.onboarding : null
    readonly property QtObject requirements: app ? app.requirements : null
    readonly property QtObject tools: app ? app.tools : null
    readonly property bool walkthroughShown: onboarding !== null && onboarding.shown === true
    readonly property bool sheetShown: requirements !== null && requirements.shown === true
    readonly property bool toolsBannerSet: tools !== null && tools.banner !== undefined
                                           && tools.banner !== null && Object.keys(tools.banner).length > 0
    // Which screen shows: "walkthrough", "project" or "empty".
    readonly property string screen: walkthroughShown ? "walkthrough" : project ? "project" : "empty"
    // How far up from the bottom edge the screen's own buttons reach (the walkthrough's footer).
    readonly property real bottomControls: walkthroughShown && walkthroughLoader.item !== null
                                           ? walkthroughLoader.item.bottomBand : 0

    WindowCommands { id: windowCommands; app: root.app }
    ProjectScreen { id: screenState; project: root.project }
    property alias commands: windowCommands
    property alias projectScreen: screenState

    Backdrop { anchors.fill: parent }
    Wash {
        objectName: "wash"
        anchors.fill: parent
        tint: root.walkthroughShown ? undefined : screenState.washColor
    }

    // Folders dropped anywhere on the window open. Under the screens, so a drop area of theirs
    // (the composer's) takes what it takes inside its bounds; this one opens folders only, and
    // says so when files from elsewhere come without one. Icons dragged from a grid of this window
    // are told apart by their formats alone: asking for their list of files would make the files.
    DropArea {
        objectName: "folderDrop"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => {
            drag.accepted = !windowCommands.ownIconDrag(drag.formats)
                            && (windowCommands.takesDrop(drag.urls) || windowCommands.hearsDrop(drag.urls, drag.formats))
        }
        onDropped: (drop) => {
            if (windowCommands.ownIconDrag(drop.formats)) {
                drop.accepted = false
                return
            }
            drop.accepted = windowCommands.openDropped(drop.urls)
            if (!drop.accepted)
                windowCommands.refuseDropped(drop.urls, drop.formats)
        }
    }

    // The walkthrough, made afresh each time it shows, fading in and out over the window. Loaded
    // by address: its file and the effects module it draws with load the first time it shows,
    // not with the window.
    Loader {
        id: walkthroughLoader
        objectName: "walkthrough"
        anchors.fill: parent
        opacity: root.screen === "walkthrough" ? 1 : 0
        visible: opacity > 0
        active: root.walkthroughShown || visible
        Behavior on opacity { NumberAnimation { duration: Motion.duration(0.35); easing: Motion.easeInOut() } }
        Component.onCompleted: setSource("OnboardingView.qml", {
            model: root.onboarding,
            requirements: root.requirements,
            supportAddress: windowCommands.supportAddress
        })
    }
    Connections {
        target: walkthroughLoader.item
        function onImageSettingsRequested() { if (root.app) root.app.showSettings("imageModel") }
        function onFinishRequested() {
            // With no project open, the user picks an app's folder at once: the chooser comes
            // first, and the requirements sheet the walkthrough held waits for it.
            if (!root.project)
                windowCommands.openFolder()
            root.onboarding.finish()
        }
    }

    // One project screen per project object: another project builds it anew.
    Loader {
        id: projectLoader
        objectName: "projectScreen"
        anchors.fill: parent
        active: root.screen === "project"
        sourceComponent: projectComponent
        opacity: root.screen === "project" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Motion.duration(0.35); easing: Motion.easeInOut() } }
    }
    Component {
        id: projectComponent
        ProjectRootView {
            model: root.project
            screen: screenState
            commands: windowCommands
            window: root.window
        }
    }
    Connections {
        target: root
        function onProjectChanged() {
            // A different project object: the project subtree is made again.
            projectLoader.active = false
            projectLoader.active = Qt.binding(() => root.screen === "project")
        }
    }

    // The empty state, made while it shows.
    Loader {
        objectName: "emptyState"
        anchors.fill: parent
        visible: root.screen === "empty"
        active: visible
        sourceComponent: NoProjectView {
            message: root.app ? root.app.error : ""
            onOpenRequested: windowCommands.openFolder()
        }
    }

    // Banners, one at a time: what the window says about the launch until it is closed, then
    // the tools banner, then the .gitignore offer. All give way to the requirements sheet and the
    // walkthrough. Each layer is made, from a file loaded by address, the first time its banner
    // is present.
    readonly property QtObject launchNotice: app ? app.launchNotice : null
    LaunchBanner {
        id: launchBanner
        notice: root.launchNotice
        hidden: !windowCommands.bannerShown("launch", root.sheetShown, root.walkthroughShown, root.toolsBannerSet, true)
    }
    // Whether the launch banner has something to say, shown or not.
    readonly property bool launchBannerSet: launchNotice !== null && launchNotice.shown === true
    ToolsBanner {
        id: toolsBanner
        tools: root.tools
        hidden: !windowCommands.bannerShown("tools", root.sheetShown, root.walkthroughShown, root.toolsBannerSet,
                                            root.launchBannerSet)
    }
    GitIgnoreBanner {
        id: gitIgnoreBanner
        offer: root.app ? root.app.gitIgnore : null
        hidden: !windowCommands.bannerShown("gitIgnore", root.sheetShown, root.walkthroughShown, root.toolsBannerSet,
                                            root.launchBannerSet)
    }
    component BannerSlot: Loader {
        required property QtObject banner
        property bool needed: false
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        active: needed || banner.present
        onLoaded: needed = true
        Component.onCompleted: setSource("BannerLayer.qml", { banner: banner })
    }
    BannerSlot { objectName: "launchBanner"; banner: launchBanner }
    BannerSlot { objectName: "toolsBanner"; banner: toolsBanner }
    BannerSlot { objectName: "gitIgnoreBanner"; banner: gitIgnoreBanner }

    // The requirements sheet, over everything while the requirements model shows it. The sheet
    // that is up is published for screenshots of it.
    // Made the first time the requirements model shows it, from a file loaded by address then.
    Loader {
        id: requirementsSheet
        // Once made, the sheet stays made: `needed` holds true from the first time it shows. (Set
        // from the loader's own signals, it would change `active` while `active` is being set.)
        property bool needed: false
        Binding on needed {
            when: root.sheetShown
            value: true
            restoreMode: Binding.RestoreNone
        }
        active: needed
        readonly property var sheet: item ? item.sheet : null
        Component.onCompleted: setSource("RequirementsSheetHost.qml", { requirements: root.requirements })
    }
    Connections {
        target: requirementsSheet.item
        function onImageSettingsRequested() { if (root.app) root.app.showSettings("imageModel") }
    }
    readonly property Item presentedSheet: requirementsSheet.sheet && requirementsSheet.sheet.opened
                                           ? requirementsSheet.sheet.background
                                           : folderTrustSheet.item && folderTrustSheet.item.opened
                                             ? folderTrustSheet.item.background : null

    // The question about a project folder's own agent settings, made the first time a chat asks
    // it, from a file loaded by address then.
    Loader {
        id: folderTrustSheet
        objectName: "folderTrustSheet"
        readonly property QtObject trust: root.app ? root.app.folderTrust : null
        property bool needed: false
        Binding on needed {
            when: folderTrustSheet.trust !== null && folderTrustSheet.trust.asking === true
            value: true
            restoreMode: Binding.RestoreNone
        }
        active: needed
        Component.onCompleted: setSource("FolderTrustSheet.qml", { trust: folderTrustSheet.trust })
    }

}
