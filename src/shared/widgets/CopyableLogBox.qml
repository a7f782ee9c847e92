import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// Multi-line status text built by the caller (the items declared inside), with a copy button
// that copies `text`, not the items.
Rectangle {
    id: root

    property string text
    property color borderColor: KestruneTheme.colorScheme.outline
    // The shown lines.
    default property alias lines: column.data

    implicitWidth: 240
    implicitHeight: Math.max(column.implicitHeight, copyButton.implicitHeight) + 24
    radius: 8
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(borderColor.r, borderColor.g, borderColor.b, borderColor.a * 0.5)

    function copy() {
        KestruneClipboard.setText(root.text)
        if (root.visible && root.Window.window !== null)
            KestruneMessenger.showSnackBar("Copied to clipboard", 4000)
    }

    RowLayout {
        x: 12
        y: 12
        width: root.width - 24
        spacing: 0

        ColumnLayout {
            id: column
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 0
        }

        KestruneIconButton {
            id: copyButton
            objectName: "copyButton"
            Layout.alignment: Qt.AlignTop
            iconName: "content_copy"
            iconSize: 18
            minimumSize: 32
            tooltip: "Copy"
            enabled: root.text.length > 0
            onClicked: root.copy()
        }
    }
}
