import QtQuick
import Kestrune.Shared

// Keeps the control that has the keyboard's focus in view: Tab or Shift+Tab to a control below
// or above what its scrolling views show scrolls each of them, innermost first, `margin` px
// clear of the edge so that its focus ring shows too. One in the window serves every page,
// sheet and dialog; a pointer's focus moves nothing. A list it scrolls keeps its rows in the
// tab chain in the order it shows them.
QtObject {
    id: keeper

    property Window window
    property real margin: 8

    function scrollsAlong(view, size, contentSize) {
        return contentSize > size + 0.5
    }

    function bring(view, item) {
        const box = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        if (scrollsAlong(view, view.height, view.contentHeight)) {
            const top = box.y - margin
            const bottom = box.y + box.height + margin
            const first = view.originY
            const last = view.originY + Math.max(0, view.contentHeight - view.height)
            if (top < view.contentY)
                view.contentY = Math.max(first, top)
            else if (bottom > view.contentY + view.height)
                view.contentY = Math.min(last, Math.max(first, bottom - view.height))
        }
        if (scrollsAlong(view, view.width, view.contentWidth)) {
            const left = box.x - margin
            const right = box.x + box.width + margin
            const first = view.originX
            const last = view.originX + Math.max(0, view.contentWidth - view.width)
            if (left < view.contentX)
                view.contentX = Math.max(first, left)
            else if (right > view.contentX + view.width)
                view.contentX = Math.min(last, Math.max(first, right - view.width))
        }
    }

    function reveal(item) {
        if (!item || item.visualFocus !== true)
            return
        for (let p = item.parent; p; p = p.parent) {
            if (p instanceof Flickable && p.interactive)
                bring(p, item)
            // The rows the view made as it scrolled come next in the chain, not where reused
            // items sat before.
            if (p instanceof ListView || p instanceof GridView)
                KestruneKeys.keepTabOrder(p.contentItem)
        }
    }

    readonly property Connections watch: Connections {
        target: keeper.window
        function onActiveFocusItemChanged() {
            keeper.reveal(keeper.window.activeFocusItem)
        }
    }
}
