import QtQuick
import Kestrune.Shared
import Kestrune.Events

// "/events": the events panel in the page frame, without the headline.
KestruneScaffold {
    id: page

    property var router
    property var arguments: ({})

    objectName: "eventsPage"
    title: "Events"
    hideHeadline: true

    // The panel brings the gutter it needs in the settings tab: over the whole page area here,
    // so that it is inset once, as every other page.
    EventsSettingsPanel {
        anchors.fill: parent
        anchors.margins: -page.gutter
    }
}
