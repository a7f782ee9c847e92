import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Resources.Detail

// One control row: its label and the editor its value type calls for. Unsent text and a
// dragged slider are kept until the control's value changes.
Item {
    id: tile

    required property int row
    /// The row of the controls model (key, label, editor, ...).
    required property var control
    required property ResourceStateControlPanelController panel
    property bool busy: false
    /// The row may be edited: controls enabled and no change running.
    property bool editable: true

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property bool fullWidth: control.fullWidth
    readonly property string editor: control.editor

    objectName: "controlTile_" + control.key
    implicitHeight: (fullWidth ? fullColumn.implicitHeight : rowLayout.implicitHeight) + 8
    height: implicitHeight

    // The label; the key shows after 400 ms of hovering.
    Component {
        id: labelComponent
        Text {
            textFormat: Text.PlainText
            text: tile.control.label
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.family: KestruneTheme.textTheme.bodyMedium.family
            font.pixelSize: KestruneTheme.textTheme.bodyMedium.pixelSize
            font.weight: Font.Medium
            color: tile.scheme.onSurface
            MouseArea {
                id: labelHover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }
            KestruneToolTip {
                text: tile.control.key
                visible: labelHover.containsMouse
                delay: 400
            }
        }
    }

    // Full-width form: label and ring, then the slider across the row.
    Column {
        id: fullColumn
        visible: tile.fullWidth
        x: 8
        y: 4
        width: tile.width - 16
        RowLayout {
            width: parent.width
            Loader {
                Layout.fillWidth: true
                sourceComponent: labelComponent
            }
            KestruneCircularProgress {
                visible: tile.busy
                running: visible
                size: 16
                strokeWidth: 2
            }
        }
        Loader {
            width: parent.width
            active: tile.fullWidth
            sourceComponent: sliderEditor
        }
    }

    // Row form: label in two parts of the width, editor in three.
    RowLayout {
        id: rowLayout
        visible: !tile.fullWidth
        x: 8
        y: 4
        width: tile.width - 16
        spacing: 0
        Loader {
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            sourceComponent: labelComponent
        }
        Item { implicitWidth: 8 }
        Loader {
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            active: !tile.fullWidth
            sourceComponent: tile.editor === "toggle" ? toggleEditor
                           : tile.editor === "dropDown" ? dropDownEditor
                           : tile.editor === "numberField" || tile.editor === "text" ? fieldEditor
                           : valueEditor
        }
        Item { implicitWidth: 4; visible: tile.busy }
        KestruneCircularProgress {
            visible: tile.busy
            running: visible
            size: 16
            strokeWidth: 2
        }
    }

    Component {
        id: toggleEditor
        Item {
            implicitHeight: 40
            KestruneSwitch {
                id: toggle
                objectName: "controlSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: tile.control.checked
                enabled: tile.editable
                onToggled: tile.panel.setBoolean(tile.row, checked)
            }
            // After a change the switch shows the loaded value again.
            Connections {
                target: tile
                function onBusyChanged() {
                    if (!tile.busy)
                        toggle.checked = Qt.binding(() => tile.control.checked)
                }
            }
        }
    }

    Component {
        id: dropDownEditor
        ControlDropDown {
            objectName: "controlDropDown"
            options: tile.control.options
            selectedKey: tile.control.selectedKey
            enabled: tile.editable
            onOptionChosen: (key) => tile.panel.chooseOption(tile.row, key)
        }
    }

    Component {
        id: sliderEditor
        ControlSlider {
            objectName: "controlSlider"
            minimum: tile.control.minimum
            maximum: tile.control.maximum
            divisions: tile.control.divisions
            labelDecimals: tile.control.labelDecimals
            startValue: tile.control.numberValue
            enabled: tile.editable
            readout: function(current) { return tile.panel.sliderReadout(tile.row, current) }
            onReleased: (value) => tile.panel.releaseSlider(tile.row, value)
        }
    }

    // A number field (digits, a sign and a point only; only "Apply" sends) or a text field
    // (submitting sends too), each with its "Apply" button.
    Component {
        id: fieldEditor
        RowLayout {
            readonly property bool numeric: tile.editor === "numberField"
            spacing: 4

            KestruneTextField {
                id: input
                objectName: "controlField"
                Layout.fillWidth: true
                boxHeight: 40
                leftPadding: 10
                font.pixelSize: KestruneTheme.textTheme.bodySmall.pixelSize
                suffixText: tile.control.unit
                enabled: tile.editable
                inputMethodHints: parent.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
                text: tile.control.textValue
                onTextEdited: {
                    if (!parent.numeric)
                        return
                    const kept = tile.panel.filterNumberText(text)
                    if (kept !== text)
                        text = kept
                }
                onAccepted: {
                    if (!parent.numeric)
                        tile.panel.applyText(tile.row, text)
                }
                // A new value from the daemon replaces unsent text.
                readonly property string sourceText: tile.control.textValue
                onSourceTextChanged: text = sourceText
            }
            KestruneIconButton {
                objectName: "controlApply"
                iconName: "check"
                iconSize: 20
                minimumSize: 32
                tooltip: "Apply"
                enabled: tile.editable
                onClicked: {
                    if (parent.numeric)
                        tile.panel.applyNumberText(tile.row, input.text)
                    else
                        tile.panel.applyText(tile.row, input.text)
                }
            }
        }
    }

    // The value as text, with "Apply current" for writable values of other types.
    Component {
        id: valueEditor
        RowLayout {
            spacing: 4
            TextEdit {
                objectName: "controlValue"
                Layout.fillWidth: true
                Layout.minimumHeight: 40
                verticalAlignment: TextEdit.AlignVCenter
                text: tile.control.readonlyText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                horizontalAlignment: TextEdit.AlignRight
                font: KestruneTheme.textTheme.bodySmall
                color: tile.scheme.onSurfaceVariant
                selectionColor: tile.scheme.primary
                selectedTextColor: tile.scheme.onPrimary
            }
            KestruneIconButton {
                objectName: "controlApplyCurrent"
                visible: tile.editor === "applyCurrent" && tile.panel.enabled
                iconName: "check"
                iconSize: 20
                minimumSize: 32
                tooltip: "Apply current"
                enabled: tile.editable
                onClicked: tile.panel.applyCurrent(tile.row)
            }
        }
    }
}
