import QtQuick
import Kestrune.Shared
import Kestrune.App

// The router's page for a navigation that failed: the error, copyable, and the way back to
// the dashboard.
Item {
    id: page

    property var router
    property var arguments: ({})

    EmptyState {
        objectName: "routerError"
        anchors.fill: parent
        icon: "error"
        title: "This page could not be opened"
        message: page.arguments.message || ""
        isError: true
        action: KestruneButton {
            objectName: "goHome"
            text: "Go to the dashboard"
            iconName: "home"
            onClicked: if (page.router) page.router.go("/")
        }
    }
}
