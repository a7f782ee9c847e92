import QtQuick
import Kestrune.Shared

// The frame of a page inside the navigation shell: an optional headline (wide windows only),
// the body inset by the page gutter, and an optional floating add button at the bottom end.
// The background stays transparent so the application's gradient shows through.
Item {
    id: root

    property string title
    property bool hideHeadline: false
    default property alias body: bodyArea.data
    property Component floatingActionButton: null
    /// The active context; pages rebuild their content when it changes.
    property string activeContext: "all"

    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property bool compact: KestruneTokens.isCompact(windowWidth)
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)
    readonly property bool headlineShown: !hideHeadline && !compact

    Item {
        id: headline
        objectName: "scaffoldHeadline"
        visible: root.headlineShown
        x: root.gutter
        y: 24
        width: root.width - 2 * root.gutter
        height: visible ? titleText.implicitHeight : 0

        Text {
            id: titleText
            textFormat: Text.PlainText
            width: parent.width
            text: root.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font: KestruneTheme.textTheme.headlineMedium
            color: KestruneTheme.colorScheme.onSurface
        }
    }

    Item {
        id: bodyArea
        objectName: "scaffoldBody"
        x: root.gutter
        y: (root.headlineShown ? headline.y + headline.height + 8 : 0) + root.gutter
        width: root.width - 2 * root.gutter
        height: root.height - y - root.gutter
    }

    Loader {
        objectName: "scaffoldFab"
        active: root.floatingActionButton !== null
        sourceComponent: root.floatingActionButton
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
    }
}
