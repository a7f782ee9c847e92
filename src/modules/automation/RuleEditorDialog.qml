import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// "Create automation rule": six fields opened with the controller's values; "Create" hands
// them back as they stand (the controller trims and checks them).
EditorDialog {
    id: dialog

    signal create(var fields)

    title: "Create automation rule"
    implicitWidth: 420
    width: Math.min(420, parent ? parent.width - 48 : 420)
    fieldSpacing: 16
    initialFocusItem: repeater.count > 0 ? repeater.itemAt(0) : null

    readonly property var keys: ["name", "eventType", "conditionField", "conditionValue",
                                 "actionResourceId", "action"]
    readonly property var labels: ["Name", "Event type", "Condition field", "Condition value",
                                   "Action resource ID", "Action"]

    function openWith(fields) {
        for (let i = 0; i < keys.length; ++i)
            repeater.itemAt(i).text = fields[keys[i]] || ""
        open()
    }
    function values() {
        const fields = {}
        for (let i = 0; i < keys.length; ++i)
            fields[keys[i]] = repeater.itemAt(i).text
        return fields
    }

    Repeater {
        id: repeater
        model: dialog.labels
        KestruneTextField {
            required property string modelData
            required property int index
            objectName: "ruleField_" + dialog.keys[index]
            width: dialog.availableWidth
            label: modelData
        }
    }

    actions: [
        KestruneButton {
            objectName: "ruleCancel"
            variant: "text"
            text: "Cancel"
            onClicked: dialog.reject()
        },
        KestruneButton {
            objectName: "ruleCreate"
            text: "Create"
            onClicked: {
                const fields = dialog.values()
                if (dialog.confirm())
                    dialog.create(fields)
            }
        }
    ]
}
