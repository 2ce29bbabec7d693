import QtQuick
import Korvanta.Look
import Korvanta.Settings

// The Model row of a keyed provider: the picked model's note or maker below the title, and the
// model menu's button — or "Loading models…" while the list comes, or "Retry" when it failed.
SettingsRow {
    id: row
    required property QtObject pane
    property QtObject images: null

    title: "Model"
    detail: pane.modelDetail

    Row {
        spacing: 6
        SecondaryButton {
            objectName: "retryButton"
            visible: row.pane.modelList === "failed"
            text: "Retry"
            buttonHeight: 26
            fontSize: 12
            onClicked: row.pane.retryModels()
        }
        ActivityIndicator {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.pane.modelList === "loading" || row.pane.modelRefreshing
            size: 10
            color: Theme.textTertiary
        }
        RoleText {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.pane.modelList === "loading"
            role: TextRole.body
            color: Theme.textTertiary
            text: "Loading models\u2026"
        }
        ModelMenuButton {
            objectName: "modelButton"
            visible: row.pane.modelList === "loaded"
            images: row.images
            provider: row.pane.provider
            label: row.pane.modelTitle
            Accessible.name: row.pane.modelAccessibleName
            Accessible.description: row.pane.modelAccessibleValue
        }
    }
}
