import QtQuick
import Korvanta.Banners

// The .gitignore banner: the offer to keep a new project's .korvanta out of Git.
BannerLayer {
    id: view
    property QtObject offer: null
    property bool hidden: false

    banner: GitIgnoreBanner {
        offer: view.offer
        hidden: view.hidden
    }
}
