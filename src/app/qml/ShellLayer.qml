import QtQuick
import Kestrune.App

// The navigation shell with its pages, inside the kiosk command line. Main.qml loads it by
// file name when the shell first shows, so a console on its sign-in pages never loads the
// shell's types.
KioskCommandOverlay {
    id: shellLayer

    required property AppRouter router
    required property GlobalSearchModel search

    signal searchRequested()

    AppShell {
        objectName: "appShell"
        anchors.fill: parent
        model: shellLayer.model
        router: shellLayer.router
        search: shellLayer.search
        onSearchRequested: shellLayer.searchRequested()
        PageStack {
            anchors.fill: parent
            router: shellLayer.router
            shellPages: true
        }
    }
}
