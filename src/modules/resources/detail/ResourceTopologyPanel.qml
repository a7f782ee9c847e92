import QtQuick
import Kestrune.Shared
import Kestrune.Resources.Detail

// The resources impacted when this one fails: the ids of its dependants, or an empty state
// that says whether the runtime could be asked.
Item {
    id: root

    property alias resourceId: impact.resourceId
    readonly property ResourceTopologyPanelController controller: ResourceTopologyPanelController {
        id: impact
    }

    objectName: "resourceTopologyPanel"

    KestruneCircularProgress {
        anchors.centerIn: parent
        visible: impact.loading
        running: visible
    }

    EmptyState {
        objectName: "topologyEmpty"
        anchors.fill: parent
        visible: !impact.loading && impact.impacted.length === 0
        icon: "account_tree"
        title: impact.emptyTitle
        message: impact.emptyMessage
    }

    ListView {
        objectName: "impactList"
        anchors.fill: parent
        anchors.margins: 12
        visible: !impact.loading && impact.impacted.length > 0
        clip: true
        spacing: 8
        model: impact.impacted
        boundsBehavior: Flickable.StopAtBounds
        delegate: KestruneCard {
            required property string modelData
            objectName: "impact_" + modelData
            width: ListView.view.width
            title: modelData
            Text {
                textFormat: Text.PlainText
                text: "Impacted by upstream failure"
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
    }
}
