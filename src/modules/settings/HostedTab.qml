import QtQuick
import Kestrune.Shared

// One settings tab that shows a panel of another family. Until that panel is part of the
// console `panelUrl` is empty and the tab says so; setting `panelUrl` to the panel's QML file
// is all it takes to host it (`panelProperties` go to the panel when it is created).
Loader {
    id: tab

    property string panelUrl
    property var panelProperties: ({})
    property string pendingTitle
    property string pendingMessage
    property string pendingIcon: "construction"

    function reload() {
        if (!active)
            return
        if (panelUrl.length > 0)
            setSource(panelUrl, panelProperties)
        else
            sourceComponent = pending
    }

    onActiveChanged: reload()
    onPanelUrlChanged: reload()
    Component.onCompleted: reload()

    Component {
        id: pending
        EmptyState {
            objectName: "pendingPanel"
            title: tab.pendingTitle
            message: tab.pendingMessage
            icon: tab.pendingIcon
        }
    }
}
