import QtQuick
import Kestrune.Shared
import Kestrune.App

// The router's page for a location that matches no route: where the user tried to go, and
// the way back to the dashboard.
Item {
    id: page

    property var router
    property var arguments: ({})

    EmptyState {
        objectName: "notFound"
        anchors.fill: parent
        icon: "explore_off"
        title: "Page not found"
        message: "Nothing lives at " + (page.arguments.location || "this location") + "."
        action: KestruneButton {
            objectName: "goHome"
            text: "Go to the dashboard"
            iconName: "home"
            onClicked: if (page.router) page.router.go("/")
        }
    }
}
