import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The number slider of a control row: a 2 px track, a 6 px thumb with a value label while it
// is dragged, and a 56 px readout at its end. Dragging moves only the thumb and the texts;
// releasing sends the value.
Item {
    id: root

    property real minimum: 0
    property real maximum: 1
    /// 0 for a continuous slider.
    property int divisions: 0
    property int labelDecimals: 0
    /// Where the thumb starts (and goes back to when a new value arrives).
    property real startValue: minimum
    /// The readout of a value: function(current) -> text.
    property var readout: function(current) { return "" }
    signal released(real value)

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property real current: slider.value

    implicitHeight: 40
    onStartValueChanged: slider.value = Math.min(maximum, Math.max(minimum, startValue))

    T.Slider {
        id: slider
        objectName: "sliderControl"
        x: 0
        width: root.width - 56 - 8
        height: parent.height
        from: root.minimum
        to: root.maximum
        stepSize: root.divisions > 0 ? (root.maximum - root.minimum) / root.divisions : 0
        snapMode: root.divisions > 0 ? T.Slider.SnapAlways : T.Slider.NoSnap
        value: Math.min(root.maximum, Math.max(root.minimum, root.startValue))
        enabled: root.enabled
        leftPadding: 12
        rightPadding: 12
        hoverEnabled: true
        onPressedChanged: {
            if (!pressed)
                root.released(value)
        }

        background: Item {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - 1
            width: slider.availableWidth
            height: 2
            Rectangle {
                anchors.fill: parent
                radius: 1
                color: root.enabled ? root.scheme.secondaryContainer
                                    : Qt.rgba(root.scheme.onSurface.r, root.scheme.onSurface.g,
                                              root.scheme.onSurface.b, 0.12)
            }
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 1
                color: root.enabled ? root.scheme.primary
                                    : Qt.rgba(root.scheme.onSurface.r, root.scheme.onSurface.g,
                                              root.scheme.onSurface.b, 0.38)
            }
        }

        handle: Item {
            x: slider.leftPadding + slider.visualPosition * slider.availableWidth - width / 2
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 24
            height: 24
            StateLayer {
                anchors.fill: parent
                radius: 12
                control: slider
                tint: root.scheme.primary
            }
            // The halo alone is too faint to find the focused slider by.
            KestruneFocusRing {
                control: slider
                controlRadius: 12
            }
            ElevationShadow {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 6
                elevation: slider.pressed ? 6 : 1
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 6
                color: root.enabled ? root.scheme.primary
                                    : Qt.rgba(root.scheme.onSurface.r, root.scheme.onSurface.g,
                                              root.scheme.onSurface.b, 0.38)
            }
            // The value label over the thumb while it is held.
            Rectangle {
                objectName: "sliderValueLabel"
                visible: slider.pressed
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.top
                anchors.bottomMargin: 4
                width: Math.max(28, labelText.implicitWidth + 12)
                height: 24
                radius: 12
                color: root.scheme.inverseSurface
                Text {
                    id: labelText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: slider.value.toFixed(root.labelDecimals)
                    font: KestruneTheme.textTheme.labelMedium
                    color: root.scheme.onInverseSurface
                }
            }
        }
    }

    Text {
        objectName: "sliderReadout"
        textFormat: Text.PlainText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        text: root.readout(slider.value)
        font: KestruneTheme.textTheme.bodySmall
        color: root.scheme.onSurfaceVariant
    }
}
