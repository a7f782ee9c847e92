import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 checkbox: an 18 px box with 2 px corners in a 40 px round target, primary
// when checked (a dash when partially checked). `text` is the label to its right.
// `error` draws it in the error colour.
T.CheckBox {
    id: control

    property bool error: false
    readonly property var scheme: KestruneTheme.colorScheme
    readonly property bool marked: checkState !== Qt.Unchecked
    readonly property color accent: error ? scheme.error : scheme.primary
    function dim(alpha) {
        return Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, alpha)
    }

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
            tint: control.marked ? control.accent : control.scheme.onSurface
        }
        // On the state layer's circle, which keeps clear of the label.
        KestruneFocusRing {
            control: control
            inset: true
            controlRadius: width / 2
        }
        Rectangle {
            anchors.centerIn: parent
            width: 18
            height: 18
            radius: 2
            color: !control.marked ? "transparent" : control.enabled ? control.accent : control.dim(0.38)
            border.width: control.marked ? 0 : 2
            border.color: !control.enabled ? control.dim(0.38)
                          : control.error ? control.scheme.error : control.scheme.onSurfaceVariant
            KestruneIcon {
                anchors.centerIn: parent
                visible: control.marked
                size: 18
                name: control.checkState === Qt.PartiallyChecked ? "remove" : "check"
                color: control.error ? control.scheme.onError : control.scheme.onPrimary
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
