import QtQuick
import Kestrune.Shared
import Kestrune.App

// The sign-in page's two version lines, right-aligned: the client's and the daemon's. The
// daemon's arrives after the first frame: each line keeps one line's height from the start,
// whatever its text, so nothing around the footer moves when it does.
Column {
    id: footer

    spacing: 4

    AuthVersionFooterModel {
        id: versions
        Component.onCompleted: load()
    }

    FontMetrics {
        id: metrics
        font: KestruneTheme.textTheme.bodySmall
    }

    Text {
        objectName: "clientVersion"
        textFormat: Text.PlainText
        width: footer.width
        height: Math.ceil(metrics.height)
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: versions.clientLine
        font: KestruneTheme.textTheme.bodySmall
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
    Text {
        objectName: "runtimeVersion"
        textFormat: Text.PlainText
        width: footer.width
        height: Math.ceil(metrics.height)
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: versions.runtimeLine
        font: KestruneTheme.textTheme.bodySmall
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
}
