import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The frame of the rule, workflow and scene editors: a dialog whose fields scroll. Every
// opening starts at the top, with the keys in the first field (`initialFocusItem`);
// `reveal` brings a new step and what follows it into view; a field the keys move to scrolls
// into view.
KestruneDialog {
    id: dialog

    default property alias fields: column.data
    property alias fieldSpacing: column.spacing
    readonly property alias scroller: scroller

    // Shows `item` (a step just added) and the rest of the fields below it; when both do not
    // fit, the item's top. The new row's inner layout settles after this call, so the request
    // holds until the user moves the view or the keys go elsewhere.
    function reveal(item) {
        d.revealing = item
        d.applyReveal()
    }

    // After a step is removed from `steps` (a Repeater) at `index`: the keys go to the step
    // that took its place, else the one before it, else `fallback`, so the next Tab goes on
    // from there. The ring shows when the keys removed it.
    function focusAfterRemoval(steps, index, fallback, byKeys) {
        const step = steps.count > 0 ? steps.itemAt(Math.min(index, steps.count - 1)) : null
        const stop = step ? step.nextItemInFocusChain(true) : fallback
        if (stop)
            stop.forceActiveFocus(byKeys ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    QtObject {
        id: d
        property Item revealing
        // What the fields need at most: the window less the title, the buttons and margins.
        readonly property real limit: (dialog.parent ? dialog.parent.height : 600) - 220
        readonly property real viewHeight: Math.min(column.implicitHeight, limit)

        function applyReveal() {
            if (!revealing)
                return
            const bottom = Math.max(0, column.implicitHeight - viewHeight)
            const top = revealing.mapToItem(column, 0, 0).y - column.topPadding
            scroller.contentY = Math.max(0, Math.min(bottom, top))
        }
        function inside(item) {
            for (let p = item; p; p = p.parent) {
                if (p === column)
                    return true
            }
            return false
        }
        function show(item) {
            if (!inside(item))
                return
            const top = item.mapToItem(column, 0, 0).y - column.topPadding
            const end = top + item.height + column.topPadding * 2
            if (top < scroller.contentY)
                scroller.contentY = Math.max(0, top)
            else if (end > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(Math.max(0, column.implicitHeight - scroller.height),
                                             end - scroller.height)
        }
    }

    onAboutToShow: {
        d.revealing = null
        scroller.contentY = 0
    }
    onAboutToHide: d.revealing = null

    Connections {
        target: dialog.visible ? scroller.Window.window : null
        function onActiveFocusItemChanged() {
            const item = scroller.Window.window ? scroller.Window.window.activeFocusItem : null
            if (!item)
                return
            d.revealing = null
            d.show(item)
        }
    }

    Flickable {
        id: scroller
        // Room for the focus ring of a control at an edge, drawn outside the control: the
        // view's clip cut it off beside "Add step" and the fields.
        readonly property real ringRoom: 5
        objectName: "editorScroller"
        Layout.fillWidth: true
        Layout.leftMargin: -ringRoom
        Layout.rightMargin: -ringRoom
        Layout.preferredHeight: d.viewHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onMovementStarted: d.revealing = null
        onHeightChanged: d.applyReveal()
        onContentHeightChanged: d.applyReveal()

        Column {
            id: column
            x: scroller.ringRoom
            width: dialog.availableWidth
            topPadding: 8
            bottomPadding: scroller.ringRoom
            spacing: 12
        }
    }
}
