import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Resources.Detail

// The areas of the user, one checkbox each: checked when the resource is assigned to it.
Item {
    id: root

    property alias resourceId: areas.resourceId
    property alias reloadToken: areas.reloadToken
    readonly property ResourceAreasPanelController controller: ResourceAreasPanelController {
        id: areas
    }

    objectName: "resourceAreasPanel"
    implicitHeight: areas.loading ? 80 : body.implicitHeight
    height: implicitHeight

    KestruneCircularProgress {
        anchors.centerIn: parent
        visible: areas.loading
        running: visible
    }

    Column {
        id: body
        width: root.width
        visible: !areas.loading

        Text {
            objectName: "noAreasText"
            textFormat: Text.PlainText
            x: 16
            width: root.width - 32
            visible: areas.areas.length === 0
            topPadding: 16
            bottomPadding: 16
            text: "No areas yet. Create one under Resources \u2192 Areas, then assign resources here."
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }

        Repeater {
            model: areas.areas
            delegate: KestruneListItem {
                id: row
                required property var modelData
                objectName: "area_" + modelData.id
                width: root.width
                text: modelData.name
                supportingText: modelData.description
                enabled: !areas.saving
                leading: KestruneCheckBox {
                    objectName: "areaCheck_" + row.modelData.id
                    checked: row.modelData.checked
                    enabled: !areas.saving
                    onClicked: areas.setAssigned(row.modelData.id, checked)
                }
                onClicked: areas.setAssigned(modelData.id, !modelData.checked)
            }
        }
    }
}
