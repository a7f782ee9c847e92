import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// A compact drop-down field: the chosen option's label in an outlined box (corners 4) that
// opens a menu of the options. It never changes its own selection: the owner passes it back.
T.AbstractButton {
    id: control

    /// [{key, label}]
    property var options: []
    property string selectedKey
    signal chosen(string key)

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property string selectedLabel: {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].key === selectedKey)
                return options[i].label
        }
        return ""
    }

    implicitWidth: 160
    implicitHeight: 40
    leftPadding: 10
    rightPadding: 36
    hoverEnabled: true
    Accessible.role: Accessible.ComboBox
    Accessible.name: selectedLabel
    onClicked: menu.open()

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.selectedLabel
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        font: KestruneTheme.textTheme.bodySmall
        color: control.enabled ? control.scheme.onSurface
                               : Qt.rgba(control.scheme.onSurface.r, control.scheme.onSurface.g,
                                         control.scheme.onSurface.b, 0.38)
    }

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: control.activeFocus || menu.visible ? 2 : 1
        border.color: !control.enabled ? Qt.rgba(control.scheme.onSurface.r, control.scheme.onSurface.g,
                                                 control.scheme.onSurface.b, 0.12)
                      : menu.visible ? control.scheme.primary : control.scheme.outline
        KestruneIcon {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: menu.visible ? "arrow_drop_up" : "arrow_drop_down"
            color: control.scheme.onSurfaceVariant
        }
    }

    KestruneMenu {
        id: menu
        objectName: "dropDownMenu"
        y: control.height
        width: Math.max(control.width, implicitWidth)

        Instantiator {
            model: control.options
            delegate: KestruneMenuItem {
                required property var modelData
                objectName: "option_" + modelData.key
                text: modelData.label
                choice: true
                selected: modelData.key === control.selectedKey
                onTriggered: control.chosen(modelData.key)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
