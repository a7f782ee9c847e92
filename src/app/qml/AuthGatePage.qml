import QtQuick
import Kestrune.Shared
import Kestrune.App

// "/login": prepares the local accounts, then shows the sign-in or set-up form.
Item {
    id: gatePage

    property var router
    property var arguments: ({})

    AuthGateController {
        id: gateController
        Component.onCompleted: start()
    }

    KestruneCircularProgress {
        objectName: "gateProgress"
        anchors.centerIn: parent
        visible: !gateController.loaded && gateController.errorText.length === 0
    }

    // Made only when the preparation fails.
    Loader {
        anchors.centerIn: parent
        active: gateController.errorText.length > 0
        sourceComponent: Column {
            objectName: "gateError"
            width: Math.min(420, gatePage.width - 32)
            spacing: 16
            // By file name: a gate that prepares without error compiles no error box.
            Loader {
                id: errorBox
                width: parent.width
                source: "qrc:/qt/qml/Kestrune/Shared/widgets/CopyableErrorMessage.qml"
            }
            Binding {
                target: errorBox.item
                when: errorBox.item !== null
                property: "message"
                value: gateController.errorText
            }
            KestruneButton {
                objectName: "gateRetry"
                text: "Retry"
                anchors.horizontalCenter: parent.horizontalCenter
                onClicked: gateController.start()
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: gateController.loaded
        sourceComponent: LoginPage {
            gate: gateController
            router: gatePage.router
        }
    }
}
