import QtQuick
import Kestrune.Shared

// The two-line label of a bulk button ("Acknowledge" over "all"): label medium, centred,
// line height 1.15.
Text {
    property Item button

    textFormat: Text.PlainText
    text: button ? button.text : ""
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.Wrap
    maximumLineCount: 2
    lineHeight: 1.15
    fontSizeMode: Text.VerticalFit
    font: KestruneTheme.textTheme.labelMedium
    color: button ? button.contentColor : KestruneTheme.colorScheme.primary
}
