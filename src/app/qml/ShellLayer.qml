import QtQuick
import Kestrune.App

// The navigation shell with its pages, inside the kiosk command line. Main.qml loads it by
// file name when the shell first shows, so a console on its sign-in pages never loads the
// shell's types.
KioskCommandOverlay {
    id: layer

    required property AppRouter router
    required property GlobalSearchModel search

    signal searchRequested()

    AppShell {
        objectName: "appShell"
        anchors.fill: parent
        model: layer.model
        router: layer.router
        search: layer.search
        onSearchRequested: layer.searchRequested()
        PageStack {
            anchors.fill: parent
            router: layer.router
            shellPages: true
        }
    }
}
