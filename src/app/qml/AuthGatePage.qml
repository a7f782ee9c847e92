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

    Column {
        objectName: "gateError"
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 32)
        spacing: 16
        visible: gateController.errorText.length > 0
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

    Loader {
        anchors.fill: parent
        active: gateController.loaded
        sourceComponent: LoginPage {
            gate: gateController
            router: gatePage.router
        }
    }
}
