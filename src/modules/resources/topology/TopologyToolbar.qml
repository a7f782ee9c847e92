import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Topology

// Counts, the layout switch and the canvas commands. Every button is always enabled.
RowLayout {
    id: bar

    required property TopologyGraphViewController controller
    property bool fullscreenCopy: false
    signal refreshRequested

    objectName: "topologyToolbar"
    spacing: 0

    Text {
        objectName: "topologySummary"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: bar.controller.summary
        elide: Text.ElideRight
        maximumLineCount: 1
        font: KestruneTheme.textTheme.bodySmall
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }

    KestruneChip {
        id: layoutChip
        objectName: "topologyLayoutChip"
        variant: "assist"
        iconName: "hub"
        iconOutlined: true
        text: bar.controller.algorithmName
        onClicked: layoutMenu.popup(layoutChip, 0, layoutChip.height)

        KestruneToolTip {
            text: "Layout"
            // Its menu opens where the tip lies.
            visible: layoutChip.hovered && !layoutMenu.visible
        }

        KestruneMenu {
            id: layoutMenu
            objectName: "topologyLayoutMenu"
            KestruneMenuItem {
                objectName: "layoutLayered"
                text: "Layered"
                onTriggered: bar.controller.setAlgorithm(0)
            }
            KestruneMenuItem {
                objectName: "layoutForce"
                text: "Force-directed"
                onTriggered: bar.controller.setAlgorithm(1)
            }
        }
    }
    KestruneIconButton {
        objectName: "topologyMagnify"
        iconName: "search"
        checkable: false
        checked: bar.controller.magnify
        tooltip: bar.controller.magnify ? "Exit magnify" : "Magnify"
        onClicked: bar.controller.toggleMagnify()
    }
    KestruneIconButton {
        objectName: "topologyZoomIn"
        iconName: "add"
        tooltip: "Zoom in"
        onClicked: bar.controller.zoomIn()
    }
    KestruneIconButton {
        objectName: "topologyZoomOut"
        iconName: "remove"
        tooltip: "Zoom out"
        onClicked: bar.controller.zoomOut()
    }
    KestruneIconButton {
        objectName: "topologyZoomToFit"
        iconName: "fit_screen"
        iconOutlined: true
        tooltip: "Zoom to fit"
        onClicked: bar.controller.zoomToFit()
    }
    KestruneIconButton {
        objectName: "topologyFullscreenButton"
        iconName: bar.fullscreenCopy ? "close_fullscreen" : "open_in_full"
        tooltip: bar.fullscreenCopy ? "Exit full screen" : "Full screen"
        onClicked: bar.fullscreenCopy ? bar.controller.exitFullscreen()
                                      : bar.controller.enterFullscreen()
    }
    KestruneIconButton {
        objectName: "topologyRefresh"
        iconName: "refresh"
        tooltip: "Refresh"
        onClicked: bar.refreshRequested()
    }
}
