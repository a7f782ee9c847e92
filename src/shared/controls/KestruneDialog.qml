import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 basic dialog: 28 px corners, surface-container-high, 24 px padding, title
// in headline small, modal over a scrim, 280 to 560 px wide. Put the body inside it (plain
// text: `text`); put the buttons in `actions` (right-aligned, 8 apart; usually text buttons
// calling confirm() or reject()). Centres itself in its window. It opens with the keyboard
// focus in its first field (or `initialFocusItem`) and gives the focus back to the control
// that had it once it has closed.
//
// One press sends one request: from the moment it starts to close the dialog takes no press,
// and a button that writes calls `if (dialog.confirm()) ...`, which closes it and says yes
// once per opening.
T.Dialog {
    id: control

    property Item initialFocusItem: null
    readonly property KestrunePopupFocus focusGuide: KestrunePopupFocus {
        popup: control
        initialItem: control.initialFocusItem
    }

    // A plain body text, shown when set (body medium, on-surface-variant).
    property string text
    // An optional icon above a centred title.
    property string iconName
    default property alias body: bodyColumn.data
    property alias actions: actionRow.data
    // From accept() or reject() until the next opening: the fading dialog ignores presses.
    readonly property bool closing: d.closing

    // Accepts, and is true only for the press that did: a press that reaches a closing
    // dialog (a double click, a key repeated) gets false and must send nothing.
    function confirm() {
        if (d.closing || !visible)
            return false
        accept()
        return true
    }

    QtObject {
        id: d
        property bool closing: false
    }
    onAboutToShow: d.closing = false
    onAboutToHide: d.closing = true

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.max(280, Math.min(560, implicitWidth,
                                  parent ? parent.width - 48 : 560))
    implicitWidth: Math.max(implicitBackgroundWidth,
                            implicitContentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight,
                             implicitContentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24
    topPadding: title.length > 0 || iconName.length > 0 ? 16 : 24
    bottomPadding: 0
    spacing: 0
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    header: Column {
        visible: control.title.length > 0 || control.iconName.length > 0
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        spacing: 16
        KestruneIcon {
            visible: control.iconName.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            name: control.iconName
            outlined: true
            color: KestruneTheme.colorScheme.secondary
        }
        Text {
            objectName: "dialogTitle"
            textFormat: Text.PlainText
            width: control.availableWidth
            visible: control.title.length > 0
            text: control.title
            wrapMode: Text.Wrap
            horizontalAlignment: control.iconName.length > 0 ? Text.AlignHCenter : Text.AlignLeft
            font: KestruneTheme.textTheme.headlineSmall
            color: KestruneTheme.colorScheme.onSurface
        }
    }

    contentItem: ColumnLayout {
        id: bodyColumn
        spacing: 16
        enabled: !control.closing
        Text {
            objectName: "dialogText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.preferredWidth: Math.min(implicitWidth, 512)
            visible: control.text.length > 0
            text: control.text
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
    }

    footer: Item {
        enabled: !control.closing
        implicitWidth: actionRow.implicitWidth + 48
        implicitHeight: actionRow.children.length > 0 ? actionRow.implicitHeight + 48 : 24
        RowLayout {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }

    background: Item {
        ElevationShadow {
            y: elevation / 2
            width: parent.width
            height: parent.height
            radius: 28
            elevation: 6
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        Rectangle {
            anchors.fill: parent
            radius: 28
            color: KestruneTheme.colorScheme.surfaceContainerHigh
        }
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    T.Overlay.modeless: Rectangle { color: "transparent" }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 150; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }
}
