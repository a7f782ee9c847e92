import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 icon button: a 40 px round state layer around a 24 px icon, inside a
// target of at least minimumSize. `variant`: "standard" (on-surface-variant icon), "filled",
// "tonal" or "outlined". A checkable standard button shows its checked state in primary.
// The optional tooltip appears on hover, on `tooltipSide` ("below", "above", "left", "right",
// or "over" the button), inside `tooltipArea` when set (see KestruneToolTip).
T.ToolButton {
    id: control

    property string iconName
    property bool iconOutlined: false
    property real iconSize: 24
    property string variant: "standard"
    readonly property var scheme: KestruneTheme.colorScheme
    property color iconColor: !enabled ? Qt.rgba(scheme.onSurface.r, scheme.onSurface.g,
                                                 scheme.onSurface.b, 0.38)
                              : variant === "filled" ? scheme.onPrimary
                              : variant === "tonal" ? scheme.onSecondaryContainer
                              : checked ? scheme.primary
                              : scheme.onSurfaceVariant
    property string tooltip
    property string tooltipSide: "below"
    property Item tooltipArea: null
    property real minimumSize: 48
    readonly property real layerSize: Math.min(40, Math.max(iconSize + 8, Math.min(width, height)))

    padding: 0
    implicitWidth: Math.max(minimumSize, iconSize)
    implicitHeight: Math.max(minimumSize, iconSize)
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.name: tooltip.length > 0 ? tooltip : iconName
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)

    contentItem: KestruneIcon {
        name: control.iconName
        outlined: control.iconOutlined
        size: control.iconSize
        color: control.iconColor
    }

    background: Item {
        implicitWidth: control.minimumSize
        implicitHeight: control.minimumSize
        Rectangle {
            anchors.centerIn: parent
            width: control.layerSize
            height: width
            radius: width / 2
            color: !control.enabled && control.variant !== "standard" && control.variant !== "outlined"
                   ? Qt.rgba(control.scheme.onSurface.r, control.scheme.onSurface.g,
                             control.scheme.onSurface.b, 0.12)
                   : control.variant === "filled" ? control.scheme.primary
                   : control.variant === "tonal" ? control.scheme.secondaryContainer
                   : "transparent"
            border.width: control.variant === "outlined" ? 1 : 0
            border.color: control.scheme.outline
        }
        StateLayer {
            id: layer
            anchors.centerIn: parent
            width: control.layerSize
            height: width
            radius: width / 2
            control: control
            tint: control.iconColor
        }
        Item {
            anchors.fill: layer
            KestruneFocusRing {
                control: control
                controlRadius: width / 2
            }
        }
    }

    KestruneHoverToolTip {
        text: control.tooltip
        side: control.tooltipSide
        area: control.tooltipArea
        // The target's transparent edge around the state layer already makes the space.
        gap: Math.max(0, 4 - (Math.min(control.width, control.height) - control.layerSize) / 2)
    }
}
