import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 list item: 56 px with one line, 72 with a supporting line; 16 px padding;
// a leading 24 px icon (`leadingIconName`) or any item (`leading`, e.g. a 40 px avatar);
// the headline is `text`; `trailingText` or a trailing icon on the right. Clickable when
// `enabled`; a lean delegate, fine in long lists.
T.ItemDelegate {
    id: control

    property string supportingText
    property string leadingIconName
    property Item leading: null
    property string trailingText
    property string trailingIconName
    // The row the keys are on in a list that keeps the focus itself (the search's hits).
    property bool keyboardCurrent: false
    readonly property var scheme: KestruneTheme.colorScheme

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: supportingText.length > 0 ? 72 : 56
    leftPadding: 16
    rightPadding: trailingIconName.length > 0 ? 16 : 24
    topPadding: 8
    bottomPadding: 8
    spacing: 16
    hoverEnabled: true
    Accessible.name: text
    Accessible.description: supportingText
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)

    onLeadingChanged: adoptLeading()
    Component.onCompleted: adoptLeading()
    function adoptLeading() {
        if (leading && leading.parent !== leadingSlot)
            leading.parent = leadingSlot
    }

    contentItem: Item {
        implicitWidth: leadingSlot.width + texts.implicitWidth + trailingRow.width + 32
        implicitHeight: Math.max(texts.implicitHeight, leadingSlot.height)
        Item {
            id: leadingSlot
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: control.leading ? control.leading.width
                   : control.leadingIconName.length > 0 ? 24 : 0
            height: control.leading ? control.leading.height : 24
            // The optional parts are made only when asked for: a long list paid for three
            // hidden texts in every row.
            Loader {
                active: !control.leading && control.leadingIconName.length > 0
                visible: active
                sourceComponent: KestruneIcon {
                    name: control.leadingIconName
                    outlined: true
                    color: control.scheme.onSurfaceVariant
                }
            }
        }
        Column {
            id: texts
            anchors.left: leadingSlot.right
            anchors.leftMargin: leadingSlot.width > 0 ? control.spacing : 0
            anchors.right: trailingRow.left
            anchors.rightMargin: trailingRow.width > 0 ? control.spacing : 0
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "listItemHeadline"
                textFormat: Text.PlainText
                width: parent.width
                text: control.text
                elide: Text.ElideRight
                font: KestruneTheme.textTheme.bodyLarge
                color: control.enabled ? control.scheme.onSurface
                                       : Qt.rgba(control.scheme.onSurface.r, control.scheme.onSurface.g, control.scheme.onSurface.b, 0.38)
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                visible: control.supportingText.length > 0
                text: control.supportingText
                elide: Text.ElideRight
                font: KestruneTheme.textTheme.bodyMedium
                color: control.scheme.onSurfaceVariant
            }
        }
        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: control.trailingText.length > 0
                visible: active
                sourceComponent: Text {
                    textFormat: Text.PlainText
                    text: control.trailingText
                    font: KestruneTheme.textTheme.labelSmall
                    color: control.scheme.onSurfaceVariant
                }
            }
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: control.trailingIconName.length > 0
                visible: active
                sourceComponent: KestruneIcon {
                    name: control.trailingIconName
                    outlined: true
                    color: control.scheme.onSurfaceVariant
                }
            }
        }
    }

    background: Item {
        StateLayer {
            anchors.fill: parent
            control: control
            tint: control.scheme.onSurface
            radius: 0
        }
        // Inside the row: the rows above and below touch it.
        KestruneFocusRing {
            control: control
            inset: true
            shown: control.enabled && (control.visualFocus || control.keyboardCurrent)
        }
    }
}
