import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// "Suppress ▾": opens the menu of suppression lengths. Emits selected(duration) with the
// menu index of a fixed length or "Indefinitely", or customRequested() for "Custom".
Item {
    id: root

    property bool busy: false
    signal selected(int duration)
    signal customRequested

    readonly property color tone: KestruneTokens.severityColor("critical")
    readonly property var labels: KestruneAlertControls.suppressLabels()

    implicitWidth: face.implicitWidth
    implicitHeight: face.implicitHeight
    enabled: !busy

    function openMenu() {
        if (!root.enabled)
            return
        menu.active = true
        menu.item.popup(face, 0, face.height)
    }

    T.AbstractButton {
        id: face
        objectName: "suppressFace"
        anchors.fill: parent
        leftPadding: 16
        rightPadding: 8
        topPadding: 8
        bottomPadding: 8
        implicitHeight: 40
        implicitWidth: leftPadding + rightPadding + content.implicitWidth
        focusPolicy: Qt.TabFocus
        // The face only opens the menu; it has no action of its own.
        onClicked: root.openMenu()
        Keys.onReturnPressed: KestruneKeys.press(face)
        Keys.onEnterPressed: KestruneKeys.press(face)

        hoverEnabled: true

        KestruneHoverToolTip {
            text: "Suppress"
        }

        background: Rectangle {
            radius: height / 2
            color: face.hovered ? Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.08)
                                : "transparent"
            border.width: 1
            border.color: root.tone
            opacity: root.enabled ? 1 : 0.38
            KestruneFocusRing {
                control: face
                controlRadius: parent.radius
            }
        }

        contentItem: Row {
            id: content
            spacing: 4
            opacity: root.enabled ? 1 : 0.38

            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "Suppress"
                font: KestruneTheme.textTheme.labelLarge
                color: root.tone
            }
            KestruneIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_drop_down"
                size: 24
                color: root.tone
            }
        }
    }

    // Made on the first press: a list of alerts has one of these per open alert.
    Loader {
        id: menu
        active: false
        sourceComponent: KestruneMenu {
            objectName: "suppressMenu"

            Repeater {
                model: root.labels

                KestruneMenuItem {
                    objectName: "suppressChoice" + index
                    required property int index
                    required property string modelData
                    text: modelData
                    onTriggered: {
                        if (index === KestruneAlertControls.customChoice())
                            root.customRequested()
                        else
                            root.selected(index)
                    }
                }
            }
        }
    }
}
