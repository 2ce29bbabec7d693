import QtQuick

// The last page: where to go next and where to write.
StepPage {
    id: pageRoot
    objectName: "thanksStep"
    property string supportAddress
    glowItem: icon

    AppIconArt {
        id: icon
        size: 88
        Entrance { page: pageRoot; style: "settle"; order: 0 }
    }
    Gap { height: 24 }
    StepTitle {
        text: "Thanks for trying Korvanta"
        size: 22
        Entrance { page: pageRoot; style: "fade"; order: 1 }
    }
    Gap { height: 8 }
    StepText {
        width: 420
        size: 13.5
        text: "Open a project, start a chat and describe your app. The first concepts arrive in about a minute."
        Entrance { page: pageRoot; style: "fade"; order: 2 }
    }
    Gap { height: 26 }
    SupportCard {
        objectName: "supportCard"
        address: pageRoot.supportAddress
        holes: pageRoot.holes
        Entrance { page: pageRoot; style: "fade"; order: 3 }
    }
}
