import QtQuick
import Kestrune.Shared
import Kestrune.App

// The sign-in page's two version lines, right-aligned: the client's and the daemon's.
Column {
    id: footer

    spacing: 4

    AuthVersionFooterModel {
        id: versions
        Component.onCompleted: load()
    }

    Text {
        objectName: "clientVersion"
        anchors.right: parent.right
        text: versions.clientLine
        font: KestruneTheme.textTheme.bodySmall
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
    Text {
        objectName: "runtimeVersion"
        anchors.right: parent.right
        text: versions.runtimeLine
        font: KestruneTheme.textTheme.bodySmall
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
}
