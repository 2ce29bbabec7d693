import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Composer

// The composer's text field: the chat's draft, typed text mixed with pills, in lines of 18
// pixels. It grows with its text from one line to five, then scrolls. Every rule (keys, pastes,
// drops, height, focus) is its controller's; this lays out the text, the placeholder and the
// scroll bar.
Item {
    id: field
    // The chat whose draft the field edits (an AgentSession).
    required property QtObject session
    property string placeholder
    property bool isEnabled: true
    // The controller, for the composer around the field: focus, drops on its margin.
    readonly property alias controller: controller
    readonly property alias textItem: text
    // Return was pressed.
    signal submit()

    implicitWidth: 200
    implicitHeight: view.y + view.height

    ComposerController {
        id: controller
        session: field.session
        editable: field.isEnabled
        onSubmitted: field.submit()
    }

    Flickable {
        id: view
        objectName: "composerScroll"
        x: 5
        y: 2
        width: Math.max(0, field.width - 10)
        height: {
            controller.edits
            return controller.heightFor(width)
        }
        contentWidth: width
        contentHeight: text.contentHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        ScrollBar.vertical: ScrollBar {
            policy: view.contentHeight > view.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        TextEdit {
            id: text
            objectName: "composerText"
            width: view.width
            height: Math.max(contentHeight, view.height)
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: Theme.font(TextRole.body)
            color: Theme.textPrimary
            selectionColor: Theme.at(Theme.blue, 0.55)
            selectedTextColor: Theme.textPrimary
            enabled: field.isEnabled
            readOnly: !field.isEnabled
            selectByMouse: true
            activeFocusOnTab: true
            Accessible.role: Accessible.EditableText
            Accessible.name: "Message"
            Accessible.description: field.placeholder
            Component.onCompleted: controller.textItem = text
            onCursorRectangleChanged: view.contentY = controller.scrollFor(view.contentY, view.height,
                                                                           cursorRectangle.y, cursorRectangle.height)

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => field.openMenu(point.position)
            }
            // Shift+F10 and the Menu key open the same menu at the text cursor.
            Keys.onPressed: (event) => {
                if (MenuKeys.opensMenu(event.key, event.modifiers)) {
                    field.openMenu(null)
                    event.accepted = true
                }
            }
        }
    }

    // The field's menu: its commands go through the controller like their keys.
    MenuContent { id: menuContent }
    KitMenu {
        id: menu
        objectName: "composerMenu"
        content: menuContent
    }

    // Opened where the click fell, or at the text cursor from the keyboard (no position).
    function openMenu(position) {
        menuContent.clear()
        menuContent.addSection(null, [
            { title: "Cut", enabled: controller.editable && controller.hasSelection(), run: () => controller.cut() },
            { title: "Copy", enabled: controller.hasSelection(), run: () => controller.copy() },
            { title: "Paste", enabled: controller.canPaste(), run: () => controller.paste() },
            { title: "Paste as Plain Text", enabled: controller.canPaste(), run: () => controller.pastePlain() }
        ])
        menuContent.addSection(null, [
            { title: "Select All", enabled: !controller.empty, run: () => controller.selectAll() }
        ])
        text.forceActiveFocus()
        if (position)
            menu.popup(text, position.x, position.y)
        else
            menu.popupByKeys(text, text.cursorRectangle)
    }

    // Drawn while the text is empty: one line, cut at its end.
    RoleText {
        objectName: "composerPlaceholder"
        x: view.x
        y: view.y
        width: view.width
        height: 18
        role: TextRole.body
        color: Theme.textQuaternary
        text: field.placeholder
        lineHeight: 18
        lineHeightMode: Text.FixedHeight
        maximumLineCount: 1
        visible: controller.empty && field.placeholder !== ""
        Accessible.ignored: true
    }
}
