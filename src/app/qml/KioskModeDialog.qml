import QtQuick
import Kestrune.Shared

// "Use kiosk mode?" from the welcome page. Its own file: the welcome page loads it on the
// first click, so the page's first frame does not compile a dialog it may never show.
KestruneDialog {
    id: kioskDialog
    objectName: "kioskDialog"
    title: "Use kiosk mode?"
    text: "Kiosk mode skips sign-in and opens Kestrune directly. This device will not have password-protected local accounts."
    actions: [
        KestruneButton {
            objectName: "kioskCancel"
            text: "Cancel"
            variant: "text"
            onClicked: kioskDialog.reject()
        },
        KestruneButton {
            objectName: "kioskContinue"
            text: "Continue"
            variant: "text"
            onClicked: kioskDialog.accept()
        }
    ]
}
