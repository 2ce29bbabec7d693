import QtQuick
import Korvanta.Look
import Korvanta.Images

// Pipeline images the way the pages show them: renders fitted into square frames, a small
// thumbnail stretched into a large frame, one image in three items, and a full image standing
// by on its thumbnail while it decodes. The C++ side sets `images` and the requests.
Rectangle {
    id: root
    width: 940
    height: 470
    color: Theme.canvasDeep

    property QtObject images
    property var render
    property var wide
    property var tall
    property var small
    property var tiny
    property var held

    component Cell: Column {
        property alias frame: frame
        property string caption
        default property alias content: frame.data
        spacing: 10
        width: 180
        Rectangle {
            id: frame
            width: 160
            height: 160
            anchors.horizontalCenter: parent.horizontalCenter
            color: "transparent"
            border.color: Theme.hairline
            radius: 6
        }
        RoleText {
            width: parent.width - 16
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            role: TextRole.caption
            text: caption
        }
    }

    Column {
        x: 30
        y: 30
        spacing: 30
        Row {
            spacing: 0
            Cell {
                caption: "1024 px render decoded for a 160 pt frame"
                PipelineImage { objectName: "render"; anchors.fill: parent; pipeline: root.images; request: root.render }
            }
            Cell {
                caption: "Wide render, fitted and centred"
                PipelineImage { objectName: "wide"; anchors.fill: parent; pipeline: root.images; request: root.wide }
            }
            Cell {
                caption: "Tall render, fitted and centred"
                PipelineImage { objectName: "tall"; anchors.fill: parent; pipeline: root.images; request: root.tall }
            }
            Cell {
                caption: "64 px thumbnail stretched to 160 pt"
                PipelineImage { objectName: "tiny"; anchors.fill: parent; pipeline: root.images; request: root.tiny }
            }
            Cell {
                caption: "Full image decoding: its thumbnail stands by"
                PipelineImage {
                    objectName: "held"
                    anchors.fill: parent
                    pipeline: root.images
                    request: root.held
                    placeholder: root.tiny
                }
            }
        }
        Row {
            spacing: 0
            Cell {
                caption: "One thumbnail in three items, one texture"
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    PipelineImage { objectName: "shared0"; width: 44; height: 44; pipeline: root.images; request: root.small }
                    PipelineImage { objectName: "shared1"; width: 44; height: 44; pipeline: root.images; request: root.small }
                    PipelineImage { objectName: "shared2"; width: 44; height: 44; pipeline: root.images; request: root.small }
                }
            }
            Cell {
                caption: "No request: nothing drawn"
                PipelineImage { objectName: "empty"; anchors.fill: parent; pipeline: root.images }
            }
        }
    }
}
