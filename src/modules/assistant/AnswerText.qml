import QtQuick
import Kestrune.Shared

// Read-only, selectable answer text with a Copy menu on right click.
TextEdit {
    id: field
    textFormat: TextEdit.PlainText

    // What "Copy all" copies when this is one piece of a longer text; its own text otherwise.
    property string wholeText

    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: KestruneTheme.colorScheme.onSurface
    selectionColor: KestruneTheme.colorScheme.primary
    selectedTextColor: KestruneTheme.colorScheme.onPrimary

    HoverHandler {
        cursorShape: field.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => menu.popup(point.position.x, point.position.y)
    }

    KestruneMenu {
        id: menu
        KestruneMenuItem {
            text: field.selectedText.length > 0 ? "Copy" : "Copy all"
            iconName: "content_copy"
            onTriggered: KestruneClipboard.setText(
                             field.selectedText.length > 0 ? field.selectedText
                             : field.wholeText.length > 0 ? field.wholeText
                             : field.getText(0, field.length))
        }
        KestruneMenuItem {
            text: "Select all"
            iconName: "select_all"
            onTriggered: field.selectAll()
        }
    }
}
