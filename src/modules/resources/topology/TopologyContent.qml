import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Topology

// One copy of the view's content: toolbar, filter bar, the canvas and the selected-node bar,
// or the empty state when the graph has no nodes.
ColumnLayout {
    id: content

    required property TopologyGraphViewController controller
    property bool fullscreenCopy: false
    signal refreshRequested

    spacing: 0

    TopologyToolbar {
        Layout.fillWidth: true
        controller: content.controller
        fullscreenCopy: content.fullscreenCopy
        onRefreshRequested: content.refreshRequested()
    }
    Item { implicitHeight: 4 }
    TopologyFilterBar {
        Layout.fillWidth: true
        controller: content.controller
    }
    Item { implicitHeight: 4 }

    TopologyCanvasArea {
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: content.controller.hasNodes
        controller: content.controller
        fullscreenCopy: content.fullscreenCopy
    }

    Item {
        visible: content.controller.hasSelection && content.controller.hasNodes
        implicitHeight: 12
    }
    TopologySelectedNodeBar {
        Layout.fillWidth: true
        visible: content.controller.hasSelection && content.controller.hasNodes
        controller: content.controller
    }

    EmptyState {
        objectName: "topologyEmpty"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: content.controller.ready && !content.controller.hasNodes
        icon: "account_tree"
        title: content.controller.emptyTitle
        message: content.controller.emptyMessage
    }
    Item {
        // Holds the space while the first layout is computed.
        Layout.fillHeight: true
        visible: !content.controller.ready
    }

    // The canvas's shaders made ready with the page, before its first drawing.
    TopologyShaderWarmUp {}
}
