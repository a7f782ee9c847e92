import QtQuick
import Kestrune.Shared

// The frame of a setup view: a card when the view stands alone, bare content when a dialog
// section hosts it (compact).
Item {
    id: frame

    property bool compact: false
    property Item content

    implicitHeight: compact ? (content ? content.implicitHeight : 0) : card.implicitHeight

    onContentChanged: place()
    onCompactChanged: place()
    Component.onCompleted: place()

    function place() {
        if (!content)
            return
        if (compact) {
            content.parent = bare
            content.width = Qt.binding(() => bare.width)
        } else {
            card.child = content
        }
    }

    Item { id: bare; anchors.fill: parent; visible: frame.compact }
    KestruneCard {
        id: card
        width: parent.width
        visible: !frame.compact
    }
}
