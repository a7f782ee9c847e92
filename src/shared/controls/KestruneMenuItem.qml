import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// An item of a KestruneMenu: 48 px high, body large, 12 px padding, an optional leading
// `iconName` (24 px, outlined by default) and `trailingText` (e.g. a shortcut). An item of a
// menu of choices (`choice`) shows a check when `selected` and keeps the check's place when
// not, so the texts line up; a tap leaves `selected` as its owner binds it (a checkable
// item's own `checked` would toggle). `destructive` draws text and icon in the error colour.
T.MenuItem {
    id: control

    property string iconName
    property bool iconOutlined: true
    property string trailingText
    property bool destructive: false
    property bool choice: false
    property bool selected: false
    // The row the keys are on in a list the menu does not move itself (a drop-down's).
    property bool keyboardCurrent: false
    readonly property var scheme: KestruneTheme.colorScheme
    readonly property color contentColor: !enabled
                                          ? Qt.rgba(scheme.onSurface.r, scheme.onSurface.g, scheme.onSurface.b, 0.38)
                                          : destructive ? scheme.error : scheme.onSurface

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    leftPadding: 12
    rightPadding: 12
    spacing: 12
    hoverEnabled: true
    font: KestruneTheme.textTheme.bodyLarge
    Accessible.name: text
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)

    readonly property bool showsCheck: (choice && selected) || (checkable && checked)
    readonly property bool leadingSlot: iconName.length > 0 || choice || checkable

    contentItem: Item {
        implicitWidth: (control.leadingSlot ? icon.width + control.spacing : 0) + label.implicitWidth
                       + (trailing.visible ? 24 + trailing.implicitWidth : 0)
        implicitHeight: 24
        KestruneIcon {
            id: icon
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconName.length > 0 || control.showsCheck
            name: control.showsCheck && control.iconName.length === 0 ? "check" : control.iconName
            outlined: control.iconOutlined
            color: control.destructive || !control.enabled ? control.contentColor
                                                           : control.scheme.onSurfaceVariant
        }
        Text {
            id: label
            objectName: "menuItemText"
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.leftMargin: control.leadingSlot ? icon.width + control.spacing : 0
            anchors.right: trailing.visible ? trailing.left : parent.right
            anchors.rightMargin: trailing.visible ? 24 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            elide: Text.ElideRight
            font: control.font
            color: control.contentColor
        }
        Text {
            id: trailing
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: control.trailingText.length > 0
            text: control.trailingText
            font: KestruneTheme.textTheme.labelLarge
            color: control.enabled ? control.scheme.onSurfaceVariant : control.contentColor
        }
    }

    background: Item {
        implicitWidth: 112
        implicitHeight: 48
        StateLayer {
            anchors.fill: parent
            control: control
            tint: control.scheme.onSurface
        }
        Rectangle {
            anchors.fill: parent
            color: control.scheme.onSurface
            opacity: control.highlighted && !control.hovered ? 0.10 : 0
        }
        // Inside the row: the rows above and below touch it.
        KestruneFocusRing {
            control: control
            inset: true
            shown: control.enabled && (control.visualFocus || control.keyboardCurrent)
        }
    }
}
