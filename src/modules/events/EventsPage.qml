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

    // Inside the frame's gutter, the panel keeps its own as well, as in the settings tab.
    EventsSettingsPanel {
        anchors.fill: parent
    }
}
