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

    EventsSettingsPanel {
        anchors.fill: parent
    }
}
