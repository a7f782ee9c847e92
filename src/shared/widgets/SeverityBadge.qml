import QtQuick
import Kestrune.Shared

// The name of a severity in capitals, in the severity's colour (the scheme's outline colour
// for names without one).
Item {
    id: root

    property string severity
    property bool dense: false

    readonly property color tone: KestruneTokens.severityColor(severity,
                                                               KestruneTheme.colorScheme.outline)
    readonly property real horizontalInset: dense ? 6 : 8
    readonly property real verticalInset: dense ? 2 : 4

    implicitWidth: label.implicitWidth + 2 * horizontalInset
    implicitHeight: label.implicitHeight + 2 * verticalInset

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.15)
        border.width: 1
        border.color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.4)
    }

    Text {
        id: label
        objectName: "label"
        x: root.horizontalInset
        y: root.verticalInset
        text: root.severity.toUpperCase()
        font.family: KestruneTheme.textTheme.labelSmall.family
        font.pixelSize: KestruneTheme.textTheme.labelSmall.pixelSize
        font.letterSpacing: 0.5
        font.weight: 600
        color: root.tone
    }
}
