import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// A multi-line outlined text box: `lines` lines tall, longer text scrolls inside. Enter inserts
// a line break; Tab (with or without Ctrl) and Shift+Tab move the focus on, as in any form.
Rectangle {
    id: root

    property alias text: area.text
    property string placeholderText
    property int lines: 4
    /// Up to this many characters the text is shaped: laying it out again at a new width stays
    /// within a frame.
    readonly property int shapedLength: 20000
    readonly property var scheme: KestruneTheme.colorScheme
    signal textEdited

    implicitWidth: 280
    implicitHeight: lines * metrics.lineSpacing + 2 * 16
    radius: 4
    color: "transparent"
    border.width: area.activeFocus ? 2 : 1
    border.color: area.activeFocus ? scheme.primary
                                   : hover.hovered ? scheme.onSurface : scheme.outline

    FontMetrics {
        id: metrics
        font: KestruneTheme.textTheme.bodyLarge
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.IBeamCursor
    }

    // A text area alone in a scroll view scrolls itself and keeps its cursor in view.
    T.ScrollView {
        id: flick
        anchors.fill: parent
        anchors.margins: 16
        anchors.rightMargin: 8
        clip: true

        T.TextArea {
            id: area
            objectName: "questionInput"
            padding: 0
            rightPadding: 8
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            font.family: KestruneTheme.textTheme.bodyLarge.family
            font.pixelSize: KestruneTheme.textTheme.bodyLarge.pixelSize
            font.weight: KestruneTheme.textTheme.bodyLarge.weight
            font.letterSpacing: KestruneTheme.textTheme.bodyLarge.letterSpacing
            // Laying a long text out is mostly shaping: a long pasted text is laid out unshaped
            // (scripts that need shaping keep it), about three times faster.
            font.preferShaping: length < root.shapedLength
            color: root.scheme.onSurface
            selectionColor: Qt.rgba(root.scheme.primary.r, root.scheme.primary.g,
                                    root.scheme.primary.b, 0.35)
            selectedTextColor: root.scheme.onSurface
            placeholderText: root.placeholderText
            placeholderTextColor: root.scheme.onSurfaceVariant
            Accessible.name: root.placeholderText
            onTextChanged: root.textEdited()
            // A question is not a code editor: a tab character is never what Tab means here.
            Keys.onPressed: (event) => {
                const back = event.key === Qt.Key_Backtab
                           || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
                if (event.key !== Qt.Key_Tab && !back)
                    return
                const next = area.nextItemInFocusChain(!back)
                if (next && next !== area)
                    next.forceActiveFocus(back ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                event.accepted = true
            }

            Text {
                textFormat: Text.PlainText
                visible: area.length === 0 && area.preeditText.length === 0
                text: area.placeholderText
                font: area.font
                color: area.placeholderTextColor
            }
        }
    }
}
