import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 common button: 40 px high, fully rounded, label in sentence case.
// `variant`: "filled" (primary), "tonal" (secondary container), "outlined", "text" or
// "elevated". An optional leading `iconName` (18 px); `busy` shows the 18 px progress ring in
// place of icon and label, keeping the button's size; `iconBusy` shows a 16 px ring in place
// of the icon only, the label kept (a progress wording). `accent` recolours the outlined and
// text variants (e.g. a severity colour) and the container of the filled one.
T.Button {
    id: control

    property string variant: "filled"
    property string iconName
    property bool iconOutlined: false
    property real iconSize: 18
    property bool busy: false
    property bool iconBusy: false
    property color accent: KestruneTheme.colorScheme.primary

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property bool hasContainer: variant === "filled" || variant === "tonal"
                                         || variant === "elevated"
    property color containerColor: {
        if (!hasContainer)
            return "transparent"
        if (!enabled)
            return Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, 0.12)
        if (variant === "filled")
            return accent
        if (variant === "tonal")
            return scheme.secondaryContainer
        return scheme.surfaceContainerLow
    }
    property color contentColor: {
        if (!enabled)
            return Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, 0.38)
        if (variant === "filled")
            return accent === scheme.primary ? scheme.onPrimary : "white"
        if (variant === "tonal")
            return scheme.onSecondaryContainer
        return accent
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 40
    leftPadding: variant === "text" ? 12 : iconName.length > 0 ? 16 : 24
    rightPadding: variant === "text" ? (iconName.length > 0 ? 16 : 12) : 24
    topPadding: 0
    bottomPadding: 0
    spacing: 8
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    font.family: KestruneTheme.textTheme.labelLarge.family
    font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
    font.weight: Font.Medium
    font.letterSpacing: 0.1
    font.capitalization: Font.MixedCase

    Accessible.name: text
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: 20
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            opacity: control.busy ? 0 : 1
            // The rings, the icon and the shadow are made only when shown: most buttons never
            // show them, a ring is a shape with a running animation, and the first icon
            // loads the icon fonts.
            Loader {
                active: control.iconBusy
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: KestruneCircularProgress {
                    objectName: "iconBusyRing"
                    size: 16
                    strokeWidth: 2
                    color: control.contentColor
                }
            }
            Loader {
                active: control.iconName.length > 0
                visible: active && !control.iconBusy
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: KestruneIcon {
                    name: control.iconName
                    outlined: control.iconOutlined
                    size: control.iconSize
                    color: control.contentColor
                }
            }
            Text {
                objectName: "buttonLabel"
                textFormat: Text.PlainText
                visible: control.text.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.contentColor
                elide: Text.ElideRight
            }
        }
        Loader {
            anchors.centerIn: parent
            active: control.busy
            sourceComponent: KestruneCircularProgress {
                objectName: "busyRing"
                size: 18
                color: control.contentColor
            }
        }
    }

    background: Item {
        implicitWidth: 64
        implicitHeight: 40
        Loader {
            width: parent.width
            height: parent.height
            active: control.variant === "elevated"
            sourceComponent: ElevationShadow {
                y: elevation / 2
                width: parent.width
                height: parent.height
                radius: height / 2
                elevation: control.enabled ? (control.hovered ? 3 : 1) : 0
                color: Qt.rgba(0, 0, 0, 0.25)
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: control.containerColor
            border.width: control.variant === "outlined" ? 1 : 0
            border.color: !control.enabled
                          ? Qt.rgba(control.scheme.onSurface.r, control.scheme.onSurface.g,
                                    control.scheme.onSurface.b, 0.12)
                          : control.visualFocus ? control.accent : control.scheme.outline
        }
        StateLayer {
            anchors.fill: parent
            radius: height / 2
            control: control
            tint: control.contentColor
        }
        KestruneFocusRing {
            control: control
            controlRadius: height / 2
        }
    }
}
