import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Topology

// The interactive topology: inline, or lifted into a full-screen layer over the whole window
// (Escape leaves it). Both copies show the same controller, so selection, filters and magnify
// are the same in either.
Item {
    id: view

    required property TopologyGraphViewController controller
    property var router
    signal refreshRequested

    objectName: "topologyGraphView"

    Connections {
        target: view.controller
        function onOpenResource(resourceId) {
            if (view.router)
                view.router.pushNamed("resource-detail", {resourceId: resourceId})
        }
    }

    Connections {
        target: view.controller
        function onFullscreenChanged() {
            if (view.controller.fullscreen)
                fullscreenLayer.open()
            else
                fullscreenLayer.close()
        }
    }

    Binding {
        target: view.controller
        property: "colorScheme"
        value: KestruneTheme.colorScheme
    }

    TopologyContent {
        anchors.fill: parent
        visible: !view.controller.fullscreen
        controller: view.controller
        fullscreenCopy: false
        onRefreshRequested: view.refreshRequested()
    }

    Popup {
        id: fullscreenLayer
        objectName: "topologyFullscreen"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape
        onClosed: view.controller.exitFullscreen()
        background: Rectangle { color: KestruneTheme.colorScheme.surface }

        // Made when the layer opens, not with the page: a second copy of the whole content
        // is as much to create as the page itself.
        contentItem: Item {
            Loader {
                anchors.fill: parent
                anchors.margins: 16
                active: fullscreenLayer.visible
                sourceComponent: TopologyContent {
                    controller: view.controller
                    fullscreenCopy: true
                    onRefreshRequested: view.refreshRequested()
                }
            }
        }
    }
}
