import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Settings

// The About page: which application and which korvanta tool the user has, the product's links
// and the acknowledgements.
Column {
    id: pane
    property QtObject app: null
    property QtObject links: null
    readonly property alias model: about
    readonly property alias acknowledgements: sheet

    width: parent ? parent.width : implicitWidth
    spacing: 12

    AboutPaneModel {
        id: about
        tools: pane.app ? pane.app.tools : null
    }

    Column {
        objectName: "identity"
        width: parent.width
        topPadding: 4
        spacing: 2
        AppIconView {
            anchors.horizontalCenter: parent.horizontalCenter
            side: 72
        }
        Item { width: 1; height: 6 }
        Selectable {
            text: "Korvanta"
            font: Theme.fontOf(17, Font.DemiBold, -0.3)
            color: Theme.textPrimary
            Accessible.role: Accessible.Heading
        }
        Selectable {
            objectName: "versionLine"
            text: about.version
            font: Theme.font(TextRole.small)
            color: Theme.textSecondary
        }
        Selectable {
            objectName: "toolLine"
            text: about.commandVersion
            font: Theme.font(TextRole.small)
            color: Theme.textTertiary
        }
    }

    SettingsSection {
        title: "Support"
        AboutRow {
            objectName: "websiteRow"
            title: "Website"
            value: pane.links ? pane.links.siteHost : ""
            onActivated: if (pane.links) pane.links.open("site")
        }
        AboutRow {
            objectName: "reportRow"
            title: "Report a Problem"
            value: pane.links ? pane.links.supportAddress : ""
            onActivated: if (pane.links) pane.links.open("reportProblem")
        }
    }
    SettingsSection {
        title: "Legal"
        AboutRow {
            objectName: "privacyRow"
            title: "Privacy Policy"
            onActivated: if (pane.links) pane.links.open("privacy")
        }
        AboutRow {
            objectName: "termsRow"
            title: "Terms"
            onActivated: if (pane.links) pane.links.open("terms")
        }
        AboutRow {
            objectName: "refundsRow"
            title: "Refund Policy"
            onActivated: if (pane.links) pane.links.open("refunds")
        }
        AboutRow {
            objectName: "acknowledgementsRow"
            title: "Acknowledgements"
            symbol: "chevron.right"
            onActivated: sheet.open()
        }
    }

    AcknowledgementsSheet { id: sheet }

    // A line of the identity block the user can select and copy.
    component Selectable: TextEdit {
        anchors.horizontalCenter: parent.horizontalCenter
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        selectedTextColor: Theme.textPrimary
        selectionColor: Theme.at(Theme.blue, 0.45)
    }
}
