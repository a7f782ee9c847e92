import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The row's priority control: the alert's severity badge opens a menu of the five
// priorities; choosing one emits chosen(name), also for the current one. While `busy` it looks
// disabled and opens nothing, but keeps the keyboard focus it has (a disabled control drops
// it, and Tab started again from the top of the window).
T.AbstractButton {
    id: control

    property string severity
    property var priorities: []
    property bool busy: false
    signal chosen(string priority)

    implicitWidth: badge.implicitWidth
    implicitHeight: Math.max(32, badge.implicitHeight)
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.name: "Priority"
    opacity: enabled && !busy ? 1 : 0.38
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)
    onClicked: {
        if (busy)
            return
        menu.active = true
        menu.item.popup(control, 0, control.height)
    }

    contentItem: SeverityBadge {
        id: badge
        severity: control.severity
    }

    KestruneHoverToolTip {
        text: "Priority"
    }

    KestruneFocusRing {
        control: control
        controlRadius: 8
    }

    // Made on the first press: a page of alerts has a menu per row and opens few of them.
    Loader {
        id: menu
        active: false
        sourceComponent: KestruneMenu {
            objectName: "priorityMenu"

            Repeater {
                model: control.priorities

                KestruneMenuItem {
                    required property string modelData
                    objectName: "priority_" + modelData
                    text: modelData
                    onTriggered: control.chosen(modelData)
                }
            }
        }
    }
}
