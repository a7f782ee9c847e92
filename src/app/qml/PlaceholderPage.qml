import QtQuick
import Kestrune.Shared

// Stands in for a page that is not built yet: its name and the arguments it received.
KestruneScaffold {
    id: page

    property string pageName
    property var arguments: ({})

    title: pageName
    hideHeadline: true

    Column {
        spacing: 8
        width: parent ? parent.width : 0

        Text {
            objectName: "placeholderName"
            text: page.pageName
            font: KestruneTheme.textTheme.titleLarge
            color: KestruneTheme.colorScheme.onSurface
        }
        Repeater {
            model: Object.keys(page.arguments || {}).sort()
            delegate: Text {
                required property string modelData
                objectName: "placeholderArgument_" + modelData
                text: modelData + ": " + page.arguments[modelData]
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
    }
}
