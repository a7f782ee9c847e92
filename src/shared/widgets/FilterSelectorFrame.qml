import QtQuick
import Kestrune.Shared

// The frame the filter selectors share: a toggle button, then an area that animates its size
// between the collapsed and the expanded content. A tap anywhere outside closes it.
KestruneTapRegion {
    id: root

    property string tooltip
    property string icon: "filter_list"
    property bool expanded: false
    property Item collapsedItem
    property Item expandedItem
    // True: the area takes the remaining width and the row aligns at the top; false: the row is
    // only as wide as its content.
    property bool fillWidth: false

    // True from the first opening on: what the open selector shows is made then and kept. Made
    // anew at each opening, it was destroyed at each closing, and a tap elsewhere closes it
    // in the middle of that tap's delivery, under the layouts placing what the tap opens.
    readonly property bool opened: d.opened
    readonly property Item shownItem: expanded ? expandedItem : collapsedItem
    readonly property real areaContentWidth: shownItem ? shownItem.implicitWidth : 0
    readonly property real areaContentHeight: shownItem ? shownItem.implicitHeight : 0
    readonly property real areaAvailableWidth: Math.max(0, width - toggle.width)

    active: expanded
    onTappedOutside: collapse()
    onExpandedChanged: if (expanded) d.opened = true

    QtObject {
        id: d
        property bool opened: false
    }

    implicitWidth: toggle.implicitWidth + areaContentWidth
    implicitHeight: Math.max(toggle.implicitHeight, area.height)

    function toggleExpanded() {
        expanded = !expanded
    }

    function collapse() {
        if (expanded)
            expanded = false
    }

    onCollapsedItemChanged: adopt(collapsedItem)
    onExpandedItemChanged: adopt(expandedItem)
    Component.onCompleted: {
        adopt(collapsedItem)
        adopt(expandedItem)
    }

    function adopt(item) {
        if (item && item.parent !== area)
            item.parent = area
    }

    KestruneIconButton {
        id: toggle
        objectName: "filterToggle"
        iconName: root.icon
        tooltip: root.tooltip
        onClicked: root.toggleExpanded()
    }

    Item {
        id: area
        x: toggle.width
        y: root.fillWidth ? 0 : (root.height - height) / 2
        width: root.fillWidth ? root.areaAvailableWidth : root.areaContentWidth
        height: root.areaContentHeight
        clip: true

        Behavior on width {
            enabled: !root.fillWidth
            NumberAnimation { duration: 200; easing.type: Easing.InOutCubic }
        }
        Behavior on height {
            NumberAnimation { duration: 200; easing.type: Easing.InOutCubic }
        }

        Binding {
            target: root.collapsedItem
            property: "visible"
            value: !root.expanded
        }
        Binding {
            target: root.expandedItem
            property: "visible"
            value: root.expanded
        }
    }
}
