import QtQuick

// The requirements sheet's host: a file of its own, loaded by address the first time the
// requirements model shows the sheet, so the sheet's files load then, not with the window.
Item {
    id: host
    required property QtObject requirements
    readonly property alias sheet: sheet
    signal imageSettingsRequested()

    RequirementsSheetView {
        id: sheet
        objectName: "requirementsSheet"
        requirements: host.requirements
        onImageSettingsRequested: host.imageSettingsRequested()
    }
}
