import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 radio button: a 20 px circle in a 40 px round target, primary with a 10 px
// dot when checked. `text` is the label to its right. Radio buttons with one parent are
// exclusive; use a ButtonGroup otherwise.
T.RadioButton {
    id: control

    readonly property var scheme: KestruneTheme.colorScheme
    function dim(alpha) {
        return Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, alpha)
    }
    readonly property color ringColor: !enabled ? dim(0.38)
                                       : checked ? scheme.primary : scheme.onSurfaceVariant

    implicitWidth: Math.max(implicitBackgroundWidth,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    spacing: 4
    hoverEnabled: true
    font: KestruneTheme.textTheme.bodyLarge
    Accessible.name: text

    indicator: Item {
        implicitWidth: 40
        implicitHeight: 40
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        StateLayer {
            anchors.fill: parent
            radius: width / 2
            control: control
            tint: control.checked ? control.scheme.primary : control.scheme.onSurface
        }
        // On the state layer's circle, which keeps clear of the label.
        KestruneFocusRing {
            control: control
            inset: true
            controlRadius: width / 2
        }
        Rectangle {
            anchors.centerIn: parent
            width: 20
            height: 20
            radius: 10
            color: "transparent"
            border.width: 2
            border.color: control.ringColor
            Rectangle {
                anchors.centerIn: parent
                width: control.checked ? 10 : 0
                height: width
                radius: width / 2
                color: control.ringColor
                Behavior on width { NumberAnimation { duration: 100 } }
            }
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? control.scheme.onSurface : control.dim(0.38)
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
