import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// An alert's summary in words; when the summary was a JSON object, a toggle reveals it
// pretty-printed.
ColumnLayout {
    id: root

    property string summary
    property bool expanded: false

    readonly property var display: KestruneAlertControls.summary(summary)
    readonly property string raw: display.raw

    onRawChanged: if (raw.length > 0) rawToggle.active = true
    onExpandedChanged: if (expanded) rawText.active = true

    spacing: 4

    Text {
        objectName: "summaryText"
        Layout.fillWidth: true
        text: root.display.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: KestruneTheme.textTheme.bodyMedium
        color: KestruneTheme.colorScheme.onSurface
    }

    // Made for the first JSON summary, then kept: a summary in words has no raw details.
    Loader {
        id: rawToggle
        objectName: "rawToggle"
        visible: root.raw.length > 0
        active: false
        Component.onCompleted: if (root.raw.length > 0) active = true
        sourceComponent: KestruneButton {
            variant: "text"
            iconName: root.expanded ? "expand_less" : "expand_more"
            text: root.expanded ? "Hide raw details" : "Raw details"
            onClicked: root.expanded = !root.expanded
        }
    }

    Rectangle {
        objectName: "rawBox"
        visible: root.expanded && root.raw.length > 0
        Layout.fillWidth: true
        implicitHeight: (rawText.item ? rawText.item.implicitHeight : 0) + 24
        radius: 8
        color: KestruneTheme.colorScheme.surfaceContainerHighest

        // Made on the first reveal: a text edit is costly and a list of alerts has a box per
        // row.
        Loader {
            id: rawText
            anchors.fill: parent
            anchors.margins: 12
            active: false
            sourceComponent: rawTextComponent
            Component.onCompleted: if (root.expanded) active = true
        }
    }

    Component {
        id: rawTextComponent
        TextEdit {
            objectName: "rawText"
            text: root.raw
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            font.family: "monospace"
            font.pixelSize: KestruneTheme.textTheme.bodySmall.pixelSize
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
    }
}
