import QtQuick
import Kestrune.Shared
import Kestrune.Topology

// The topology page: the active context's topology from the store, drawn by the graph view.
// Every load makes a new view, so filters, selection and zoom start afresh after a refresh.
Item {
    id: page

    property var router
    property var arguments: ({})
    readonly property TopologyPageController controller: TopologyPageController {
        resourceId: page.arguments.resourceId
    }
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property var padding: KestruneTokens.pagePadding(windowWidth)

    objectName: "topologyPage"

    Item {
        id: body
        x: page.padding.left
        y: page.padding.top
        width: page.width - page.padding.left - page.padding.right
        height: page.height - page.padding.top - page.padding.bottom

        KestruneCircularProgress {
            objectName: "topologyLoading"
            anchors.centerIn: parent
            visible: page.controller.status === "loading"
            running: visible
        }

        EmptyState {
            objectName: "topologyError"
            anchors.fill: parent
            visible: page.controller.status === "error"
            isError: true
            icon: "error_outline"
            // The message already begins "Failed to load topology: ".
            message: page.controller.errorText
            action: KestruneButton {
                objectName: "topologyRetry"
                text: "Retry"
                onClicked: page.controller.refresh()
            }
        }

        // One view per load: a new controller replaces the delegate outright, so a view never
        // sees its controller change under it.
        Repeater {
            model: page.controller.status === "data" && page.controller.view
                   ? [page.controller.view] : []
            delegate: TopologyGraphView {
                required property var modelData
                width: body.width
                height: body.height
                controller: modelData
                router: page.router
                onRefreshRequested: page.controller.refresh()
            }
        }
    }
}
