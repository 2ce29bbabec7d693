import QtQuick
import Korvanta.Look
import Korvanta.Settings

// The card of the chosen renderer: the provider menu, then Codex's account and cost, a keyed
// provider's model, price and transparency (or its "Add Key…" row), or the custom endpoint;
// the provider's footnote below.
SettingsSection {
    id: section
    required property QtObject pane
    property QtObject images: null
    readonly property string provider: pane.provider

    footer: pane.footnote
    footerColor: pane.footnoteAmber ? Theme.amber : Theme.textTertiary

    SettingsRow {
        title: "Draws with"
        SettingsMenuButton {
            objectName: "providerButton"
            label: section.pane.providerTitle
            enabled: section.pane.loaded
            Accessible.name: "Image provider"
            Accessible.description: section.pane.providerTitle
            menu: KitMenu {
                objectName: "providerMenu"
                minimumWidth: 220
                content: section.pane.providerMenu
            }
            onAboutToShow: section.pane.fillProviderMenu()
        }
    }

    // Codex
    SettingsRow {
        objectName: "accountRow"
        visible: section.provider === "codex"
        title: "ChatGPT account"
        Row {
            spacing: 6
            ActivityIndicator {
                anchors.verticalCenter: parent.verticalCenter
                visible: section.pane.codexState === "checking"
                size: 10
                color: Theme.textTertiary
            }
            SettingsValue {
                anchors.verticalCenter: parent.verticalCenter
                text: section.pane.codexText
                color: section.pane.codexState === "ready" ? Theme.greenText
                     : section.pane.codexState === "notice" ? Theme.amber
                     : section.pane.codexState === "missing" ? Theme.failText : Theme.textTertiary
            }
        }
    }
    SettingsRow {
        objectName: "codexMissingRow"
        visible: section.provider === "codex" && section.pane.codexState === "missing"
        title: "Codex can't draw yet"
        detail: "It needs the Codex command-line tool, signed in with ChatGPT."
        SecondaryButton {
            objectName: "checkRequirements"
            text: "Check Requirements\u2026"
            buttonHeight: 26
            fontSize: 12
            onClicked: section.pane.showRequirements()
        }
    }
    SettingsRow {
        visible: section.provider === "codex"
        title: "Cost"
        SettingsValue { text: "Included in your plan" }
    }

    // OpenAI and OpenRouter
    ModelRow {
        objectName: "modelRow"
        visible: (section.provider === "openai" || section.provider === "openrouter") && section.pane.keyed
        pane: section.pane
        images: section.images
    }
    SettingsRow {
        objectName: "priceRow"
        visible: (section.provider === "openai" || section.provider === "openrouter") && section.pane.keyed
                 && section.pane.picked
        title: "Price"
        SettingsValue { text: section.pane.priceValue }
    }
    SettingsRow {
        objectName: "transparencyRow"
        visible: (section.provider === "openai" || section.provider === "openrouter") && section.pane.keyed
                 && section.pane.picked
        title: "Transparency"
        SettingsValue { text: section.pane.transparencyValue }
    }
    SettingsRow {
        objectName: "addKeyRow"
        visible: (section.provider === "openai" || section.provider === "openrouter") && !section.pane.keyed
        title: "API key"
        detail: "Renders from the app need the key here too."
        SecondaryButton {
            objectName: "addKeyButton"
            text: "Add Key\u2026"
            buttonHeight: 26
            fontSize: 12
            onClicked: section.pane.addKey(section.provider)
        }
    }

    // Custom endpoint: what image.json sets (address and model) and whether its key is found,
    // and where; no row edits them.
    SettingsRow {
        id: endpointRow
        objectName: "endpointRow"
        readonly property var shown: section.pane.customEndpoint.baseURL || ({})
        visible: section.provider === "custom"
        title: "Base URL"
        detail: shown.detail || ""
        SettingsValue {
            objectName: "endpointValue"
            maximumWidth: 300
            wrapMode: Text.WrapAnywhere
            color: endpointRow.shown.state === "missing" ? Theme.failText : Theme.textSecondary
            text: endpointRow.shown.value || ""
        }
    }
    SettingsRow {
        id: customModelRow
        objectName: "customModelRow"
        readonly property var shown: section.pane.customEndpoint.model || ({})
        visible: section.provider === "custom"
        title: "Model"
        detail: shown.detail || ""
        SettingsValue {
            objectName: "customModelValue"
            maximumWidth: 300
            wrapMode: Text.WrapAnywhere
            color: customModelRow.shown.state === "missing" ? Theme.failText : Theme.textSecondary
            text: customModelRow.shown.value || ""
        }
    }
    SettingsRow {
        id: customKeyRow
        objectName: "customKeyRow"
        readonly property var shown: section.pane.customEndpoint.key || ({})
        visible: section.provider === "custom"
        title: "API key"
        detail: shown.detail || ""
        SettingsValue {
            objectName: "customKeyValue"
            color: customKeyRow.shown.state === "found" ? Theme.greenText
                 : customKeyRow.shown.state === "missing" ? Theme.failText : Theme.textTertiary
            text: customKeyRow.shown.value || ""
        }
    }

    // The file all of the above is kept in, which the korvanta tool reads too.
    SettingsRow {
        objectName: "settingsFileRow"
        visible: section.pane.settingsPath !== ""
        title: "Settings file"
        SettingsValue {
            objectName: "settingsFile"
            maximumWidth: 340
            wrapMode: Text.WrapAnywhere
            text: section.pane.settingsPath
        }
    }
}
