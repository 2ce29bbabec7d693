import QtQuick
import Korvanta.Look

// A section caption.
RoleText {
    role: TextRole.section
    color: Theme.textTertiary
}
