import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Providers

// The local network's own configure view: back button, title and description above the setup
// view, all but the setup view hidden while a scan runs in the foreground. Leaving during a
// foreground scan moves it to the background first.
ColumnLayout {
    id: view

    property string title
    property string description
    signal back

    spacing: 4

    function handleBack() {
        if (setup.controller.scanMode === "foreground")
            setup.controller.continueInBackground()
        else
            view.back()
    }

    readonly property bool scanning: setup.controller.scanMode === "foreground"

    SectionBackHeader {
        visible: !view.scanning
        onBack: view.handleBack()
    }
    Text {
        objectName: "localNetworkTitle"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: !view.scanning
        text: view.title
        wrapMode: Text.Wrap
        font: KestruneTheme.textTheme.titleLarge
        color: KestruneTheme.colorScheme.onSurface
    }
    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: !view.scanning
        text: view.description
        wrapMode: Text.Wrap
        font: KestruneTheme.textTheme.bodyMedium
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
    LocalNetworkConnectSetup {
        id: setup
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: view.scanning ? 0 : 8
        canContinueInBackground: true
        // The setup view has moved the scan to the background: back to the list.
        onContinuedInBackground: view.back()
    }
}
