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
            CopyableErrorMessage {
                width: parent.width
                message: gateController.errorText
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
