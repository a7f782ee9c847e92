import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 chip: 32 px high, 8 px corners, label large. `variant`: "assist" (default),
// "filter", "input" or "suggestion". A filter chip with `selected` fills with the secondary
// container and shows a leading check; the chip never flips `selected` itself (handle
// clicked()). Optional leading `iconName` (18 px, `iconColor`, primary by default for assist
// chips); `removable` adds a trailing close button that emits removeClicked().
T.AbstractButton {
    id: control

    property string variant: "assist"
    property bool selected: false
    property string iconName
    property bool iconOutlined: true
    property color iconColor: variant === "assist" ? scheme.primary : scheme.onSurfaceVariant
    property bool removable: false
    signal removeClicked

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property bool showCheck: variant === "filter" && selected
    readonly property bool filledLook: selected && (variant === "filter" || variant === "input")
    readonly property color contentColor: !enabled
                                          ? Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, 0.38)
                                          : filledLook ? scheme.onSecondaryContainer
                                          : variant === "assist" ? scheme.onSurface
                                          : scheme.onSurfaceVariant

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 32
    leftPadding: showCheck || iconName.length > 0 ? 8 : 16
    rightPadding: removable ? 8 : 16
    topPadding: 0
    bottomPadding: 0
    spacing: 8
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.checkable: variant === "filter"
    Accessible.checked: selected
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)

    contentItem: Row {
        spacing: control.spacing
        KestruneIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.showCheck || control.iconName.length > 0
            name: control.showCheck ? "check" : control.iconName
            outlined: !control.showCheck && control.iconOutlined
            size: 18
            color: !control.enabled || control.filledLook ? control.contentColor : control.iconColor
        }
        Text {
            objectName: "chipLabel"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: KestruneTheme.textTheme.labelLarge
            color: control.contentColor
        }
        KestruneIcon {
            objectName: "chipRemove"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.removable
            name: "close"
            size: 18
            color: control.contentColor
            TapHandler {
                enabled: control.enabled
                onTapped: control.removeClicked()
            }
        }
    }

    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: !control.filledLook ? "transparent"
               : control.enabled ? control.scheme.secondaryContainer
               : Qt.rgba(control.scheme.onSurface.r, control.scheme.onSurface.g, control.scheme.onSurface.b, 0.12)
        border.width: control.filledLook ? 0 : 1
        border.color: control.enabled ? control.scheme.outlineVariant
                                      : Qt.rgba(control.scheme.onSurface.r, control.scheme.onSurface.g, control.scheme.onSurface.b, 0.12)
        StateLayer {
            anchors.fill: parent
            radius: 8
            control: control
            tint: control.contentColor
        }
        KestruneFocusRing {
            control: control
            controlRadius: 8
        }
    }
}
