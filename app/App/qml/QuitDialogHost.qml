import QtQuick

// The quit warning's host: a file of its own, loaded by address the first time the warning is
// asked for, so the dialog's files load then, not with the window.
Item {
    id: host
    required property QtObject flow

    QuitDialog { flow: host.flow }
}
