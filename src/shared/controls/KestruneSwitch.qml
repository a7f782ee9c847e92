import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 switch: a 52 x 32 track (outlined when off, primary when on) and a handle of
// 16 px off, 24 px on, 28 px pressed. `text`, when set, is the label to the left of the track.
T.Switch {
    id: control

    readonly property var scheme: KestruneTheme.colorScheme
    function dim(alpha) {
        return Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, alpha)
    }

    implicitWidth: Math.max(implicitBackgroundWidth,
                            implicitContentWidth + leftPadding + rightPadding + (text.length > 0 ? spacing : 0)
                            + implicitIndicatorWidth)
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 0
    spacing: 16
    hoverEnabled: true
    font: KestruneTheme.textTheme.bodyLarge
    Accessible.name: text

    indicator: Item {
        implicitWidth: 52
        implicitHeight: 32
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            id: track
            anchors.fill: parent
            radius: height / 2
            color: !control.enabled ? (control.checked ? control.dim(0.12) : "transparent")
                   : control.checked ? control.scheme.primary : control.scheme.surfaceContainerHighest
            border.width: control.checked ? 0 : 2
            border.color: control.enabled ? control.scheme.outline : control.dim(0.12)
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        KestruneFocusRing {
            control: control
            controlRadius: height / 2
        }
        Item {
            id: handleBox
            width: 40
            height: 40
            x: (control.checked ? parent.width - 16 : 16) - width / 2
            y: (parent.height - height) / 2
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            StateLayer {
                anchors.fill: parent
                radius: width / 2
                control: control
                tint: control.checked ? control.scheme.primary : control.scheme.onSurface
            }
            Rectangle {
                anchors.centerIn: parent
                width: control.pressed ? 28 : control.checked ? 24 : 16
                height: width
                radius: width / 2
                color: !control.enabled ? (control.checked ? control.scheme.surface : control.dim(0.38))
                       : control.checked ? control.scheme.onPrimary : control.scheme.outline
                Behavior on width { NumberAnimation { duration: 120 } }
            }
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: 0
        rightPadding: control.text.length > 0 ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? control.scheme.onSurface : control.dim(0.38)
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
