import QtQuick
import QtQuick.Window
import Korvanta.Look

// Every control, popover part and menu of the shared look, for a grab.
Window {
    id: window
    signal readyToGrab()

    width: 1240
    height: 900
    visible: true
    color: Theme.backdrop
    title: "Look gallery"

    Backdrop { anchors.fill: parent }
    Wash { anchors.fill: parent; tint: Theme.blue }

    component Caption: SectionLabel { width: 150 }

    Row {
        x: 24; y: 20
        spacing: 28

        // Left column: type, colours, controls.
        Column {
            width: 560
            spacing: 14

            SectionLabel { text: "Text roles" }
            Grid {
                columns: 2
                columnSpacing: 18
                rowSpacing: 4
                Repeater {
                    model: ["body", "bodyMedium", "heading", "title", "label", "caption",
                            "small", "section", "count", "badge", "button", "micro"]
                    RoleText {
                        required property string modelData
                        role: TextRole[modelData]
                        text: modelData + " — The quick brown fox 0123"
                    }
                }
            }
            Row {
                spacing: 10
                RoleText { text: "Digits:"; color: Theme.textSecondary }
                Text { text: "11:11 88:88 01:47"; font: Theme.digitFont(TextRole.body); color: Theme.textPrimary }
            }

            SectionLabel { text: "Colours" }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: ["canvasDeep", "ink", "elevated", "textPrimary", "amber", "green", "greenText", "danger",
                            "failText", "blue", "claude", "fill", "separator", "hairline", "ring", "textButton",
                            "textSecondary", "textTertiary", "textQuaternary", "textDisabled", "glyph",
                            "glyphSidebar", "canvasShade", "field", "amberFill", "greenFill"]
                    Column {
                        required property string modelData
                        spacing: 2
                        Rectangle {
                            width: 62; height: 26; radius: 5
                            color: Theme[modelData]
                            border.width: 1; border.color: Theme.ring
                        }
                        RoleText { role: TextRole.micro; color: Theme.textTertiary; text: modelData; width: 62 }
                    }
                }
            }
            Rectangle {
                width: parent.width; height: 40; radius: 6
                gradient: Gradient {
                    GradientStop { position: Theme.bannerScrim[0].position; color: Theme.bannerScrim[0].color }
                    GradientStop { position: Theme.bannerScrim[1].position; color: Theme.bannerScrim[1].color }
                    GradientStop { position: Theme.bannerScrim[2].position; color: Theme.bannerScrim[2].color }
                    GradientStop { position: Theme.bannerScrim[3].position; color: Theme.bannerScrim[3].color }
                    GradientStop { position: Theme.bannerScrim[4].position; color: Theme.bannerScrim[4].color }
                }
                RoleText { anchors.centerIn: parent; text: "bannerScrim"; role: TextRole.small }
            }

            SectionLabel { text: "Shared controls" }
            Row {
                spacing: 12
                SectionLabel { text: "SECTION LABEL"; anchors.verticalCenter: parent.verticalCenter }
                CountBadge { text: "12"; anchors.verticalCenter: parent.verticalCenter }
                CountBadge { text: "108"; anchors.verticalCenter: parent.verticalCenter }
                SetGlyph { color: Theme.amber; size: 14; anchors.verticalCenter: parent.verticalCenter }
                SetGlyph { color: Theme.green; size: 14; anchors.verticalCenter: parent.verticalCenter }
                GlassDivider { height: 18; anchors.verticalCenter: parent.verticalCenter }
                Rectangle {
                    width: 80; height: 28; color: Theme.fill; radius: 4
                    Hairline { edge: Qt.BottomEdge; color: Theme.textSecondary }
                    Hairline { edge: Qt.RightEdge; color: Theme.textSecondary }
                    RoleText { anchors.centerIn: parent; role: TextRole.micro; text: "hairlines" }
                }
            }
            Row {
                spacing: 8
                Caption { text: "Icon buttons"; anchors.verticalCenter: parent.verticalCenter }
                IconButton { symbol: "plus" }
                IconButton { symbol: "gearshape.fill"; active: true }
                IconButton { symbol: "xmark"; dimmed: true }
                IconButton { symbol: "ellipsis"; enabled: false }
                IconButton { symbol: "sidebar.leading"; frameWidth: 28; frameHeight: 28; active: true }
            }
            Row {
                spacing: 8
                Caption { text: "Capsule buttons"; anchors.verticalCenter: parent.verticalCenter }
                SecondaryButton { text: "Secondary" }
                SecondaryButton { text: "Primary"; primary: true }
                SecondaryButton { text: "Delete"; destructive: true }
                SecondaryButton { text: "Disabled"; enabled: false }
                SecondaryButton { text: "Small"; buttonHeight: 24; fontSize: 11.5; primary: true }
            }
            Row {
                spacing: 8
                Caption { text: "Glass segments"; anchors.verticalCenter: parent.verticalCenter }
                Rectangle {
                    width: segments.width + 4; height: 36; radius: 18
                    color: Qt.rgba(1, 1, 1, 0.06); border.width: 1; border.color: Theme.ring
                    Row {
                        id: segments
                        x: 2; y: 2
                        GlassSegmentButton { symbol: "square.grid.2x2"; frameWidth: 32; frameHeight: 32; active: true }
                        GlassSegmentButton { symbol: "photo"; frameWidth: 32; frameHeight: 32 }
                        GlassSegmentButton { symbol: "slider.horizontal.3"; frameWidth: 32; frameHeight: 32; enabled: false }
                        GlassSegmentButton { text: "Chat"; frameWidth: 62; frameHeight: 32 }
                    }
                }
            }

            SectionLabel { text: "Symbols" }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: Symbols.names()
                    Symbol { required property string modelData; name: modelData; size: 18; color: Theme.textPrimary }
                }
            }
        }

        // Right column: a popover in a panel, and a menu.
        Column {
            width: 300
            spacing: 18

            SectionLabel { text: "Popover in a panel" }
            Panel {
                id: popover
                width: 280
                cornerRadius: 12
                padding: 12
                Column {
                    width: parent.width
                    spacing: 2
                    SectionLabel { text: "Recent"; leftPadding: 12; height: 22; verticalAlignment: Text.AlignVCenter }
                    PopoverChoiceRow {
                        width: parent.width; text: "Weather"; current: true
                        glyph: Component { Rectangle { width: 14; height: 14; radius: 4; color: Theme.claude } }
                    }
                    PopoverChoiceRow {
                        width: parent.width; text: "A project with a very long name that does not fit"
                        glyph: Component { Rectangle { width: 14; height: 14; radius: 4; color: Theme.green } }
                    }
                    PopoverRule { width: parent.width }
                    PopoverSection {
                        width: parent.width
                        title: "Arrange"
                        trailing: Component { CountBadge { text: "5" } }
                        PopoverChip { text: "Newest"; chosen: true }
                        PopoverChip { text: "Oldest" }
                        PopoverChip { text: "Name"; symbol: "arrow.up" }
                        PopoverChip { text: "Favorites"; symbol: "star" }
                        PopoverChip { text: "Disabled"; enabled: false }
                    }
                }
            }

            SectionLabel { text: "Menu" }
            Rectangle {
                id: menuButton
                width: 220; height: 28; radius: 8
                color: Theme.fill
                RoleText { anchors.centerIn: parent; text: "gpt-image-1 ▾"; role: TextRole.bodyMedium }
            }
            MenuAnchor { id: anchor; item: menuButton }
            MenuContent { id: menuContent }
            KitMenu { id: menu; content: menuContent; minimumWidth: 220 }
        }
    }

    Timer {
        interval: 100
        running: true
        onTriggered: {
            menuContent.addSection(null, [{ title: "Automatic" }])
            menuContent.addSection("OpenAI", [
                { title: "gpt-image-1", subtitle: "$0.04 per image", checked: true },
                { title: "gpt-image-1-mini", subtitle: "$0.01 per image" }])
            menuContent.addSection("Google", [
                { title: "Nano Banana", enabled: false }])
            anchor.pop(menu, 4)
            grabTimer.start()
        }
    }
    Timer {
        id: grabTimer
        interval: 700
        onTriggered: window.readyToGrab()
    }
}
