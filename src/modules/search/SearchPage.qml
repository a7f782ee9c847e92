import QtQuick
import Kestrune.Shared

// The search page: opens the window's global search overlay once it is on screen, then
// offers a button to open it again. Closing the overlay leaves the page as it was.
Item {
    id: page

    property var router
    property var arguments: ({})

    objectName: "searchPage"

    function openSearch() {
        if (!page.visible)
            return
        const window = page.Window.window
        if (window && window.openSearch)
            window.openSearch()
    }

    Component.onCompleted: firstFrame.start()
    // Once, after the page has been drawn.
    Timer {
        id: firstFrame
        interval: 0
        onTriggered: page.openSearch()
    }

    KestruneScaffold {
        anchors.fill: parent
        title: "Search"
        hideHeadline: true

        EmptyState {
            objectName: "searchPlaceholder"
            anchors.fill: parent
            icon: "search"
            title: "Search Kestrune"
            message: "Find resources, alerts, events, and providers."
            action: KestruneButton {
                objectName: "openSearch"
                iconName: "search"
                text: "Search"
                onClicked: page.openSearch()
            }
        }
    }
}
