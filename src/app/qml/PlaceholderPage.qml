import QtQuick
import Kestrune.Shared

// A page whose screen is not built yet: says so in the shell's page area. It keeps the
// arguments it was given, so routing can be checked before the page exists.
KestruneScaffold {
    id: page

    property string pageName
    property var arguments: ({})

    title: pageName
    hideHeadline: true

    EmptyState {
        objectName: "notAvailableYet"
        anchors.fill: parent
        icon: "construction"
        title: "Not available yet"
        message: "This page is not part of this version of Kestrune yet."
    }
}
