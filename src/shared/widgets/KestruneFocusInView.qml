import QtQuick

// Keeps the control that has the keyboard's focus in view inside `flickable`: Tab or Shift+Tab
// to a control below or above what the view shows scrolls it in, `margin` px clear of the
// edge so that its focus ring shows too. A pointer's focus moves nothing.
QtObject {
    id: keeper

    property Flickable flickable
    property real margin: 8

    function inside(item) {
        for (let p = item; p; p = p.parent) {
            if (p === flickable.contentItem)
                return true
        }
        return false
    }

    function reveal(item) {
        if (!flickable || !item || item.visualFocus !== true || !inside(item))
            return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        const last = Math.max(0, flickable.contentHeight - flickable.height)
        if (top < flickable.contentY)
            flickable.contentY = Math.max(0, top)
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(last, bottom - flickable.height)
    }

    readonly property Connections watch: Connections {
        target: keeper.flickable && keeper.flickable.visible ? keeper.flickable.Window.window : null
        function onActiveFocusItemChanged() {
            keeper.reveal(keeper.flickable.Window.window.activeFocusItem)
        }
    }
}
