import QtQuick
import Kestrune.Shared

// A Loader whose item is replaced or dropped while parts of it may still be made over frames
// (a tab's content): those parts stop as the item goes, before its contexts do.
Loader {
    // The item until now: a replaced one is still there, to be deleted later, when the new
    // one is announced.
    property Item lastItem: null

    onItemChanged: {
        if (lastItem && lastItem !== item)
            KestruneMaking.stop(lastItem)
        lastItem = item
    }
}
