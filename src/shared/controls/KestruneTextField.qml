import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 text field: a 56 px box whose `label` rests inside while the field is empty
// and floats above the text once it has focus or text, so it stays visible while typing.
// `variant`: "outlined" (default), "filled", or "plain" (no box: search and command bars). Below the box one line of `supportingText`,
// replaced by `errorText` (in the error colour, outline too) when that is not empty.
// Optional `leadingIconName`, `trailingIconName` (a button: trailingIconClicked()) and
// `suffixText` (e.g. a unit). Everything else is a plain TextField (text, echoMode,
// placeholderText shown once the label has floated, validator, accepted(), textEdited()...).
T.TextField {
    id: control

    property string label
    property string variant: "outlined"
    property string supportingText
    property string errorText
    property string leadingIconName
    property string trailingIconName
    property string trailingIconTooltip
    property string suffixText
    property real boxHeight: 56
    property real cornerRadius: 4
    signal trailingIconClicked

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property bool hasError: errorText.length > 0
    readonly property bool floating: activeFocus || length > 0 || preeditText.length > 0
    readonly property bool filled: variant === "filled"
    readonly property bool plain: variant === "plain"
    readonly property string belowText: hasError ? errorText : supportingText
    readonly property real belowHeight: belowText.length > 0 ? 20 : 0
    readonly property color accentColor: !enabled ? dim(0.38) : hasError ? scheme.error
                                                                         : scheme.primary
    readonly property color labelColor: !enabled ? dim(0.38) : hasError ? scheme.error
                                        : activeFocus ? scheme.primary : scheme.onSurfaceVariant

    function dim(alpha) {
        return Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, alpha)
    }

    implicitWidth: 280
    implicitHeight: boxHeight + belowHeight
    leftPadding: leadingIconName.length > 0 ? 52 : 16
    rightPadding: (trailingIconName.length > 0 ? 48 : 16)
                  + (suffixText.length > 0 ? suffix.implicitWidth + 4 : 0)
    // Text is centred in the box; a filled field's floating label takes the top.
    topPadding: filled && label.length > 0 ? boxHeight / 2 - 4 : (boxHeight - 24) / 2
    bottomPadding: boxHeight - topPadding - 24 + belowHeight

    font.family: KestruneTheme.textTheme.bodyLarge.family
    font.pixelSize: KestruneTheme.textTheme.bodyLarge.pixelSize
    font.letterSpacing: 0.5
    color: enabled ? scheme.onSurface : dim(0.38)
    selectionColor: Qt.rgba(scheme.primary.r, scheme.primary.g, scheme.primary.b, 0.35)
    selectedTextColor: scheme.onSurface
    placeholderTextColor: scheme.onSurfaceVariant
    verticalAlignment: TextInput.AlignVCenter
    // Every secret field masks alike; the platform's default is a larger bullet.
    passwordCharacter: "•"
    selectByMouse: true
    hoverEnabled: true
    Accessible.name: label.length > 0 ? label : placeholderText
    Accessible.description: belowText

    cursorDelegate: Rectangle {
        width: 2
        color: control.accentColor
        visible: control.activeFocus && !control.readOnly && control.selectionStart === control.selectionEnd
        SequentialAnimation on opacity {
            running: control.activeFocus
            loops: Animation.Infinite
            PropertyAction { value: 1 }
            PauseAnimation { duration: 530 }
            PropertyAction { value: 0 }
            PauseAnimation { duration: 530 }
        }
    }

    // The placeholder appears only once the label is out of the way.
    Text {
        textFormat: Text.PlainText
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: 24
        verticalAlignment: Text.AlignVCenter
        visible: control.length === 0 && control.preeditText.length === 0
                 && (control.floating || control.label.length === 0)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        elide: Text.ElideRight
    }

    Text {
        id: suffix
        textFormat: Text.PlainText
        anchors.right: parent.right
        anchors.rightMargin: control.trailingIconName.length > 0 ? 48 : 16
        y: control.topPadding
        height: 24
        verticalAlignment: Text.AlignVCenter
        visible: control.suffixText.length > 0 && control.floating
        text: control.suffixText
        font: control.font
        color: control.scheme.onSurfaceVariant
    }

    KestruneIcon {
        x: 12
        y: (control.boxHeight - size) / 2
        visible: control.leadingIconName.length > 0
        name: control.leadingIconName
        outlined: true
        color: control.enabled ? control.scheme.onSurfaceVariant : control.dim(0.38)
    }

    KestruneIconButton {
        objectName: "trailingIconButton"
        x: control.width - width - 4
        y: (control.boxHeight - height) / 2
        minimumSize: 40
        visible: control.trailingIconName.length > 0
        enabled: control.enabled
        iconName: control.trailingIconName
        iconOutlined: true
        iconColor: control.hasError ? control.scheme.error : control.scheme.onSurfaceVariant
        tooltip: control.trailingIconTooltip
        focusPolicy: Qt.NoFocus
        onClicked: control.trailingIconClicked()
    }

    // The label: body large at rest, body small when floating (scaled, so it moves smoothly).
    Text {
        id: labelText
        objectName: "fieldLabel"
        textFormat: Text.PlainText
        readonly property real restX: control.leftPadding
        readonly property real restY: control.topPadding
        readonly property real floatX: control.filled ? control.leftPadding : 16
        readonly property real floatY: control.filled ? 8 : -8
        visible: control.label.length > 0
        x: control.floating ? floatX : restX
        y: control.floating ? floatY : (control.boxHeight - 24) / 2
        height: control.floating ? 16 : 24
        width: Math.min(implicitWidth, (control.width - x - 16) / scale)
        transformOrigin: Item.TopLeft
        scale: control.floating ? 0.75 : 1
        verticalAlignment: Text.AlignVCenter
        text: control.label
        elide: Text.ElideRight
        font: control.font
        color: control.labelColor
        Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }

    Text {
        objectName: "supportingText"
        textFormat: Text.PlainText
        x: 16
        y: control.boxHeight + 4
        width: control.width - 32
        visible: control.belowText.length > 0
        text: control.belowText
        elide: Text.ElideRight
        font: KestruneTheme.textTheme.bodySmall
        color: control.hasError && control.enabled ? control.scheme.error
                                                   : control.enabled ? control.scheme.onSurfaceVariant
                                                                     : control.dim(0.38)
    }

    background: Item {
        implicitWidth: 280
        implicitHeight: control.boxHeight

        // A plain field has no outline of its own to show the focus from the keyboard.
        KestruneFocusRing {
            control: control
            inset: true
            controlRadius: control.cornerRadius
            shown: control.plain && control.activeFocus
                   && (control.focusReason === Qt.TabFocusReason
                       || control.focusReason === Qt.BacktabFocusReason)
        }

        // Filled: a tinted box with rounded top corners and an active indicator line.
        Rectangle {
            visible: control.filled && !control.plain
            width: parent.width
            height: control.boxHeight
            radius: control.cornerRadius
            color: control.enabled ? control.scheme.surfaceContainerHighest : control.dim(0.04)
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 4
                color: parent.color
            }
            Rectangle {
                anchors.fill: parent
                color: control.scheme.onSurface
                opacity: control.hovered && control.enabled && !control.activeFocus ? 0.08 : 0
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: control.activeFocus || control.hasError ? 2 : 1
                color: control.activeFocus || control.hasError ? control.accentColor
                                                               : control.scheme.onSurfaceVariant
            }
        }

        // Outlined: the outline opens a gap on its top edge for the floating label.
        // Made anew whenever the field enters a window (a popup's content leaves its window
        // on every closing): the software renderer of shapes keeps a pointer to the node it
        // drew into, and crashes when a later node lands at the same address.
        Loader {
            active: !control.filled && !control.plain && Window.window !== null
            width: parent.width
            height: control.boxHeight
            sourceComponent: Shape {
                id: outline
                readonly property real stroke: control.activeFocus ? 2 : 1
                readonly property real inset: stroke / 2
                readonly property real r: control.cornerRadius
                readonly property real gapStart: 12
                readonly property real gapEnd: control.floating && control.label.length > 0
                                               ? 16 + labelText.width * 0.75 + 4 : 12
                ShapePath {
                    strokeWidth: outline.stroke
                    strokeColor: !control.enabled ? control.dim(0.12)
                                 : control.hasError || control.activeFocus ? control.accentColor
                                 : control.hovered ? control.scheme.onSurface
                                 : control.scheme.outline
                    fillColor: "transparent"
                    startX: outline.gapEnd
                    startY: outline.inset
                    PathLine { x: outline.width - outline.r; y: outline.inset }
                    PathArc {
                        x: outline.width - outline.inset; y: outline.r
                        radiusX: outline.r - outline.inset; radiusY: radiusX
                    }
                    PathLine { x: outline.width - outline.inset; y: outline.height - outline.r }
                    PathArc {
                        x: outline.width - outline.r; y: outline.height - outline.inset
                        radiusX: outline.r - outline.inset; radiusY: radiusX
                    }
                    PathLine { x: outline.r; y: outline.height - outline.inset }
                    PathArc {
                        x: outline.inset; y: outline.height - outline.r
                        radiusX: outline.r - outline.inset; radiusY: radiusX
                    }
                    PathLine { x: outline.inset; y: outline.r }
                    PathArc {
                        x: outline.r; y: outline.inset
                        radiusX: outline.r - outline.inset; radiusY: radiusX
                    }
                    PathLine { x: outline.gapStart; y: outline.inset }
                }
            }
        }
    }
}
