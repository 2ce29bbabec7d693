import QtQuick
import Korvanta.Look
import Korvanta.Options

// The options popover's body, 340 wide and padded 12: Agent, Model (when the agent has models)
// and Permissions; the Style section while the chat's hub has a skill choice; the Image Model
// section. A pick applies at once and leaves the popover open; "Custom skill" and a provider
// without a key close it.
Item {
    id: content
    property QtObject session
    property QtObject images
    readonly property alias model: popoverModel
    readonly property alias imageSection: imageSection
    signal dismiss()
    signal openSettings(string provider)

    implicitWidth: 340
    implicitHeight: stack.implicitHeight + 24

    ComposerPopoverModel {
        id: popoverModel
        session: content.session
        images: content.images
    }

    Column {
        id: stack
        x: 12
        y: 12
        width: content.width - 24

        Column {
            width: parent.width
            spacing: 14
            OptionChips {
                objectName: "agentSection"
                width: parent.width
                title: "Agent"
                entries: popoverModel.agents
                onPicked: chipId => popoverModel.pickAgent(chipId)
            }
            OptionChips {
                objectName: "modelSection"
                visible: popoverModel.models.count > 0
                width: parent.width
                title: "Model"
                entries: popoverModel.models
                onPicked: chipId => popoverModel.pickModel(chipId)
            }
            OptionChips {
                objectName: "permissionSection"
                width: parent.width
                title: "Permissions"
                entries: popoverModel.modes
                onPicked: chipId => popoverModel.pickMode(chipId)
            }
        }
        PopoverRule { width: parent.width }
        OptionChips {
            id: styleSection
            objectName: "styleSection"
            visible: popoverModel.hasStyle
            width: parent.width
            title: "Style"
            entries: popoverModel.styles
            onPicked: chipId => popoverModel.pickSkill(chipId)
            PopoverChip {
                id: custom
                objectName: "chip:custom"
                text: "Custom skill"
                symbol: "plus"
                Accessible.name: text
                Accessible.description: "Opens the skills folder. A Markdown file there shows up here as a style."
                onClicked: {
                    content.dismiss()
                    popoverModel.customSkill()
                }
                HelpTip {
                    visible: custom.hovered
                    text: custom.Accessible.description
                }
            }
        }
        PopoverRule {
            visible: popoverModel.hasStyle
            width: parent.width
        }
        ImageModelSection {
            id: imageSection
            width: parent.width
            popover: popoverModel
            images: content.images
            onLeave: provider => {
                content.dismiss()
                Qt.callLater(content.openSettings, provider)
            }
        }
    }
}
