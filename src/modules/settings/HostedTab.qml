import QtQuick
import Kestrune.Shared

// One settings tab that shows a panel of another family, created from the panel's QML file
// (`panelProperties` go to the panel when it is created).
KestruneTabLoader {
    id: tab

    property string panelUrl
    property var panelProperties: ({})

    function reload() {
        if (active && panelUrl.length > 0)
            setSource(panelUrl, panelProperties)
    }

    onActiveChanged: reload()
    onPanelUrlChanged: reload()
    Component.onCompleted: reload()
}
