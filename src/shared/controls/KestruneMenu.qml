import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 menu: surface-container, 4 px corners, elevation level 2, 8 px above and
// below the items, 112 to 280 px wide (the widest item decides). Fill it with KestruneMenuItem
// and KestruneMenuSeparator; open it with popup() or open() as any Menu.
T.Menu {
    id: control

    // The focus goes back to the control that opened the menu.
    readonly property KestrunePopupFocus focusGuide: KestrunePopupFocus {
        popup: control
        keyboardOnly: true
    }

    // 4 in Material 3; a menu meant to look rounder sets its own.
    property real radius: 4

    // Measured when the menu opens and once after items come or go while it is open: a
    // binding over every item ran again for each item a Repeater added, so a long list of
    // choices took quadratic time to fill.
    property real widestItem: 0

    function measureItems() {
        let w = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                w = Math.max(w, item.implicitWidth)
        }
        widestItem = w
    }

    onAboutToShow: measureItems()
    onCountChanged: if (visible) Qt.callLater(control.measureItems)

    implicitWidth: Math.min(280, Math.max(112, widestItem + leftPadding + rightPadding))
    implicitHeight: Math.max(implicitBackgroundHeight,
                             contentHeight + topPadding + bottomPadding)
    margins: 8
    overlap: 0
    topPadding: 8
    bottomPadding: 8
    leftPadding: 0
    rightPadding: 0
    transformOrigin: T.Popup.Top

    delegate: KestruneMenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding
                                     > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
        boundsBehavior: Flickable.StopAtBounds
    }

    background: Item {
        implicitWidth: 112
        implicitHeight: 48
        ElevationShadow {
            y: elevation / 2
            width: parent.width
            height: parent.height
            radius: control.radius
            elevation: 3
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        Rectangle {
            anchors.fill: parent
            radius: control.radius
            color: KestruneTheme.colorScheme.surfaceContainer
            // Keeps the edge visible where no shadow is drawn (software renderer).
            border.width: GraphicsInfo.api === GraphicsInfo.Software ? 1 : 0
            border.color: KestruneTheme.colorScheme.outlineVariant
        }
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 120; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90 }
    }
}
