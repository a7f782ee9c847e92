import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Resources.Detail

// The "Controls" section: the resource's controls from the daemon, one row each with the
// editor its value type calls for; a change runs "device.set".
Item {
    id: root

    property alias resourceId: panel.resourceId
    property alias reloadToken: panel.reloadToken
    /// Whether controls may be used (the page's function rule).
    property bool controlsEnabled: true
    signal applied()

    readonly property ResourceStateControlPanelController controller: ResourceStateControlPanelController {
        id: panel
        enabled: root.controlsEnabled
        onApplied: root.applied()
    }

    objectName: "resourceStateControlPanel"
    implicitHeight: panel.status === "loading" ? 52 : body.implicitHeight + 16
    height: implicitHeight

    KestruneCircularProgress {
        objectName: "controlsLoading"
        anchors.centerIn: parent
        visible: panel.status === "loading"
        running: visible
        size: 20
        strokeWidth: 2
    }

    Column {
        id: body
        x: 8
        y: 8
        width: root.width - 16
        visible: panel.status !== "loading"
        spacing: 0

        Column {
            width: parent.width
            visible: panel.status === "error"
            spacing: 4
            CopyableErrorMessage {
                objectName: "controlsError"
                width: parent.width
                message: panel.errorText
            }
            KestruneButton {
                objectName: "controlsRetry"
                variant: "tonal"
                text: "Retry"
                onClicked: panel.retry()
            }
        }

        Text {
            objectName: "controlsEmpty"
            textFormat: Text.PlainText
            width: parent.width
            visible: panel.status === "empty"
            text: panel.emptyText
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodySmall
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }

        Repeater {
            model: panel.status === "data" ? panel.controls : null
            delegate: Column {
                id: entry
                required property int index
                required property var model
                width: body.width
                KestruneDivider {
                    visible: entry.index > 0
                    x: 8
                    width: parent.width - 16
                }
                ControlTile {
                    width: parent.width
                    row: entry.index
                    control: entry.model
                    panel: root.controller
                    busy: root.controller.savingKey === entry.model.key
                    editable: root.controller.rowsEnabled
                }
            }
        }
    }
}
