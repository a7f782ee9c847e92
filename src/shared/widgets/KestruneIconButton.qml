import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.Shared

// A compact icon button without inner inset, at least minimumSize square, with an optional
// tooltip shown on hover.
ToolButton {
    id: root

    property string iconName
    property real iconSize: 24
    property color iconColor: KestruneTheme.colorScheme.onSurfaceVariant
    property string tooltip
    property real minimumSize: 48

    padding: 0
    implicitWidth: Math.max(minimumSize, iconSize)
    implicitHeight: Math.max(minimumSize, iconSize)
    focusPolicy: Qt.TabFocus
    Material.foreground: iconColor

    contentItem: KestruneIcon {
        name: root.iconName
        size: root.iconSize
        color: root.iconColor
        opacity: root.enabled ? 1 : 0.38
    }

    ToolTip.visible: tooltip.length > 0 && hovered
    ToolTip.text: tooltip
    ToolTip.delay: 500
}
