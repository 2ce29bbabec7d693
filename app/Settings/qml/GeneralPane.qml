import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Settings

// The General page: the application's name and version, the design skill's install, the
// folders whose own agent settings the user answered for, and the update controls.
Column {
    id: pane
    property QtObject app: null
    property QtObject updater: null
    readonly property alias model: skill

    width: parent ? parent.width : implicitWidth
    spacing: 12

    GeneralPaneModel {
        id: skill
        tools: pane.app ? pane.app.tools : null
    }

    SettingsHeader {
        objectName: "header"
        title: "Korvanta"
        detail: skill.version
        AppIconView { side: 34 }
    }
    SettingsSection {
        title: "Agents"
        SettingsRow {
            objectName: "skillRow"
            title: "Korvanta skill"
            detail: skill.detail
            SecondaryButton {
                objectName: "installButton"
                text: skill.buttonTitle
                enabled: !skill.installing
                buttonHeight: 26
                fontSize: 12
                onClicked: skill.install()
            }
        }
    }
    SettingsSection {
        id: trustSection
        objectName: "trustedFolders"
        readonly property QtObject trust: pane.app ? pane.app.folderTrust : null
        readonly property var folders: trust ? trust.folders : []
        title: "Folders' Own Agent Settings"
        footer: "A chat already running keeps the settings it started with; forget a folder and its next chat asks again."
        SettingsRow {
            visible: trustSection.folders.length === 0
            title: "No folder yet"
            detail: "Before the first chat in a folder with its own Claude Code or Codex settings, Korvanta asks whether to use them."
        }
        Repeater {
            model: trustSection.folders
            SettingsRow {
                required property var modelData
                objectName: "trustedFolder"
                title: modelData.name
                detail: modelData.state + "\n" + modelData.path
                SecondaryButton {
                    objectName: "forgetFolder"
                    text: "Forget"
                    buttonHeight: 26
                    fontSize: 12
                    Accessible.name: "Forget " + modelData.name
                    onClicked: trustSection.trust.forget(modelData.folder)
                }
            }
        }
    }
    SettingsSection {
        title: "Updates"
        SettingsRow {
            title: "Check for updates automatically"
            Switch {
                id: automatic
                objectName: "automaticSwitch"
                text: "Check for updates automatically"
                enabled: pane.updater !== null
                checked: pane.updater ? pane.updater.automaticallyChecks : false
                onToggled: {
                    if (pane.updater) {
                        pane.updater.automaticallyChecks = checked
                    }
                    // Clicking broke the binding: the switch shows what the updater holds.
                    checked = Qt.binding(() => pane.updater ? pane.updater.automaticallyChecks : false)
                }
                padding: 0
                implicitWidth: 32
                implicitHeight: 18
                indicator: Rectangle {
                    width: 32
                    height: 18
                    radius: 9
                    color: automatic.checked ? Theme.blue : Qt.rgba(1, 1, 1, 0.16)
                    opacity: automatic.enabled ? 1 : 0.5
                    Rectangle {
                        x: automatic.checked ? parent.width - width - 2 : 2
                        y: 2
                        width: 14
                        height: 14
                        radius: 7
                        color: "white"
                        Behavior on x { NumberAnimation { duration: Motion.reduced ? 0 : 120 } }
                    }
                }
                contentItem: Item {}
            }
        }
        SettingsRow {
            title: "Check for updates now"
            SecondaryButton {
                objectName: "checkNowButton"
                text: "Check Now"
                enabled: pane.updater !== null && pane.updater.canCheck
                buttonHeight: 26
                fontSize: 12
                onClicked: pane.updater.checkForUpdates("settings")
            }
        }
    }
}
