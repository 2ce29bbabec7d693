import QtQuick
import Korvanta.Banners

// The tools banner: what the tools model says about the korvanta tool or a render limit.
BannerLayer {
    id: view
    property QtObject tools: null
    property bool hidden: false

    banner: ToolsBanner {
        tools: view.tools
        hidden: view.hidden
    }
}
